// Every way the real program can be ended from outside: signals, a reader that goes away,
// standard streams the shell closed. Each end gives back the terminal as the shell had it,
// reports the status a script expects, writes nothing where it does not belong and comes
// within a time limit.

#include <csignal>
#include <cstring>

#include "e2e_support.h"

namespace rumo::e2e {
namespace {

const char* const kFirstDocumentLine = "ルモ（rumo）へようこそ。";

// A short document of plain letters, so that the text's bytes are easy to look for.
const std::string kSongText = "ABCDEFG\r\nHIJKLMN\r\n";

// The fields of a WAV file's header and how many bytes of samples follow it.
struct WavFile {
    bool valid = false;
    std::uint32_t riffSize = 0;
    std::uint32_t dataSize = 0;
    std::size_t bytesAfterHeader = 0;
};

WavFile readWav(const fs::path& path) {
    const std::string bytes = readFile(path);
    WavFile wav;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        return wav;
    }
    auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    wav.riffSize = word(4);
    // The chunks after "WAVE", up to the samples.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = word(at + 4);
        if (bytes.compare(at, 4, "data") == 0) {
            wav.dataSize = size;
            wav.bytesAfterHeader = bytes.size() - (at + 8);
            wav.valid = wav.riffSize + 8 == bytes.size();
            return wav;
        }
        at += 8 + size + (size & 1U);
    }
    return wav;
}

// Lines of a tone log: "TICK word ..." each; anything else is a stray write into it.
bool onlyLogLines(const std::string& log) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.find_first_not_of("0123456789") == 0) return false;
        if (line.find('\x1b') != std::string::npos) return false;
    }
    return !log.empty() && log.back() == '\n';
}

class Ends : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        writeFile(dir_ / "song.txt", kSongText);
    }
    // A document that takes minutes to play, so that a render is still running when the
    // signal comes.
    void writeLongDocument() {
        std::string text;
        for (int i = 0; i < 3000; ++i) text += "ABCDEFGHIJABCDEFGHIJ\r\n";
        writeFile(dir_ / "long.txt", text);
    }
};

TEST_F(Ends, HelpAndVersionByEitherNameEndAtOnceWithSuccess) {
    struct Case {
        std::vector<std::string> arguments;
        const char* shown;
    };
    const Case cases[] = {
        {{"-h"}, "Exit status:"},
        {{"--help"}, "Exit status:"},
        {{"--sound", "off", "-h", "song.txt"}, "usage: rumo"},
        {{"-V"}, "rumo "},
        {{"--version"}, "rumo "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const Ending ending = runToEnd(launch(c.arguments), 5000ms);
        ASSERT_TRUE(ending.finished);
        EXPECT_EQ(ending.exitCode, 0);
        EXPECT_NE(ending.standardOutput.find(c.shown), std::string::npos) << ending.standardOutput;
        EXPECT_EQ(ending.standardError, "");
    }
}

TEST_F(Ends, ClosedStandardStreamsGetNothingOfTheProgramsOwnFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool closeInput;
        bool closeOutput;
    };
    // clang-format off
    const Case cases[] = {
        {"input closed, live",        {"--sound", "silent", "song.txt"},                         true,  false},
        {"input closed, live, log",   {"--sound", "silent", "--tone-log", "t.log", "song.txt"},  true,  false},
        {"output closed, live",       {"--sound", "silent", "--tone-log", "t.log", "song.txt"},  false, true},
        {"both closed, live",         {"--sound", "silent", "--tone-log", "t.log", "song.txt"},  true,  true},
        {"output closed, render",     {"--render", "o.wav", "--tone-log", "t.log", "song.txt"},  false, true},
        {"input closed, render",      {"--render", "o.wav", "--tone-log", "t.log", "song.txt"},  true,  false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "t.log");
        fs::remove(dir_ / "o.wav");
        Launch run = launch(c.arguments);
        run.closeStandardInput = c.closeInput;
        run.closeStandardOutput = c.closeOutput;
        const Ending ending = runToEnd(run, 10000ms);
        ASSERT_TRUE(ending.finished) << "still running after the time limit";
        EXPECT_TRUE(ending.exited) << "ended by signal " << ending.signal;
        EXPECT_EQ(ending.exitCode, 0) << ending.standardError;
        EXPECT_EQ(ending.standardError, "");
        if (fs::exists(dir_ / "t.log")) {
            const std::string log = readFile(dir_ / "t.log");
            EXPECT_TRUE(onlyLogLines(log)) << log;
            EXPECT_EQ(log.find("SONG.TXT"), std::string::npos) << "the screen's text in the log";
        }
        if (c.arguments.front() == "--render") {
            const WavFile wav = readWav(dir_ / "o.wav");
            EXPECT_TRUE(wav.valid);
            EXPECT_EQ(wav.dataSize, wav.bytesAfterHeader);
            EXPECT_EQ(readFile(dir_ / "o.wav").find("SONG.TXT"), std::string::npos)
                << "the screen's text inside the sound file";
        }
        if (c.closeOutput) {
            EXPECT_EQ(ending.standardOutput, "");
        }
    }
}

TEST_F(Ends, ARenderEndedBySignalFinishesItsFilesThenEndsByTheSignal) {
    writeLongDocument();
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(dir_ / "t.log");
        fs::remove(dir_ / "o.wav");
        Child child(launch({"--render", "o.wav", "--tone-log", "t.log", "long.txt"}));
        // Once the samples have begun to come, well before the render's end.
        ASSERT_TRUE(waitFor([&] {
            std::error_code notYet;
            return fs::file_size(dir_ / "o.wav", notYet) > 1000000 && !notYet;
        }));
        child.signal(signal);
        const Ending ending = child.wait(10000ms);
        ASSERT_TRUE(ending.finished) << "still running after the time limit";
        EXPECT_FALSE(ending.exited) << "exited with " << ending.exitCode;
        EXPECT_EQ(ending.signal, signal);
        const WavFile wav = readWav(dir_ / "o.wav");
        EXPECT_TRUE(wav.valid) << "the header does not tell the file's size";
        EXPECT_EQ(wav.dataSize, wav.bytesAfterHeader);
        EXPECT_GT(wav.dataSize, 1000000U);
        // The log holds everything up to the end, the end's reset last.
        const std::string log = readFile(dir_ / "t.log");
        EXPECT_TRUE(onlyLogLines(log));
        EXPECT_TRUE(log.ends_with(" reset\n"))
            << log.substr(log.size() > 200 ? log.size() - 200 : 0);
        EXPECT_NE(log.find(" note "), std::string::npos);
    }
}

TEST_F(Ends, AReaderThatGoesAwayEndsThePlayInOrderWithSuccess) {
    // The output is a pipe whose reader takes a few bytes and leaves.
    writeLongDocument();
    int pipeFds[2];
    // Only the program's standard output keeps the writing end open.
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const std::string pipePath = "/dev/fd/" + std::to_string(pipeFds[1]);
    Launch run = launch({"--sound", "silent", "--tone-log", "t.log", "long.txt"});
    run.standardInput = "/dev/zero";  // keys that every poll ignores
    run.standardOutput = pipePath;
    Child child(run);
    close(pipeFds[1]);
    char bytes[10];
    ASSERT_EQ(read(pipeFds[0], bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
    close(pipeFds[0]);
    const Ending ending = child.wait(10000ms);
    ASSERT_TRUE(ending.finished) << "still running after the time limit";
    EXPECT_TRUE(ending.exited) << "ended by signal " << ending.signal;
    EXPECT_EQ(ending.exitCode, 0);
    EXPECT_EQ(ending.standardError, "");
    EXPECT_TRUE(readFile(dir_ / "t.log").ends_with(" reset\n"));
}

// The program in a terminal: a plain shell records the terminal's mode before and after the
// program, the program's status, and then prints a line of its own.
class EndsInTerminal : public rumo::testing::TmuxPaneTest {
  protected:
    void SetUp() override {
        if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
        if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    }

    // Runs the program with these arguments; redirections apply to it, and the pipe (if not
    // empty) takes its standard output.
    void start(const std::vector<std::string>& arguments, const std::string& redirections = "",
               const std::string& pipe = "") {
        std::string command = "'" + binaryPath() + "'";
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        startInPane(dir_.path(), command + " " + redirections, pipe);
    }
    // The tone log has its first note: the program plays.
    bool playing() {
        return waitFor(
            [&] { return readFile(dir_ / "t.log").find(" note ") != std::string::npos; });
    }

    void expectRestored(int exitStatus) {
        TmuxPaneTest::expectRestored(std::to_string(exitStatus));
    }

    ScratchDirectory dir_;
};

TEST_F(EndsInTerminal, EverySignalThatEndsTheProcessGivesTheTerminalBack) {
    // The ones the program does not use: after the terminal is given back the signal ends the
    // process as its default action would, so the shell sees it.
    const int signals[] = {SIGILL,  SIGTRAP,   SIGSYS,  SIGXCPU, SIGXFSZ, SIGUSR1,  SIGUSR2,
                           SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
    for (int signal : signals) {
        SCOPED_TRACE(strsignal(signal));
        start({"--sound", "silent"});
        ASSERT_TRUE(showing(kFirstDocumentLine)) << screen();
        kill(programPid(), signal);
        expectRestored(128 + signal);
    }
}

TEST_F(EndsInTerminal, StreamsTheShellGives) {
    struct Case {
        const char* name;
        std::string redirections;
        std::string pipe;
        bool pressEscape;  // the keys come from the terminal: ESC ends the play once it plays
        int exitStatus;
    };
    // clang-format off
    const Case cases[] = {
        {"output to a reader that leaves", "",    "head -c 10 >head.out", false, 0},
        {"input closed",                   "<&-", "",                     false, 0},
        {"output closed",                  ">&-", "",                     true,  0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "t.log");
        start({"--sound", "silent", "--tone-log", "t.log"}, c.redirections, c.pipe);
        if (c.pressEscape) {
            ASSERT_TRUE(playing()) << screen();
            tmux("send-keys Escape");
        }
        expectRestored(c.exitStatus);
        const std::string log = readFile(dir_ / "t.log");
        EXPECT_TRUE(onlyLogLines(log)) << log.substr(0, 200);
        EXPECT_TRUE(log.ends_with(" reset\n"));
        if (!c.pipe.empty()) {
            EXPECT_EQ(readFile(dir_ / "head.out").size(), 10U);
        }
    }
}

}  // namespace
}  // namespace rumo::e2e
