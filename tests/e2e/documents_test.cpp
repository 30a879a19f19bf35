// The real program given its document as today's users give it: by the name the shell
// completes, by an absolute path, through standard input, from a FIFO; and the waits for a
// document that does not come, which every key and signal meant to end the program ends.

#include <algorithm>
#include <random>

#include "e2e_support.h"

namespace rumo::e2e {
namespace {

const std::string kLongName = "Long Name 日本語.txt";

// A UTF-8 document with LF line ends, long enough to be played for several seconds.
std::string utf8Document(int lines) {
    std::string text;
    for (int line = 0; line < lines; ++line)
        text += "あいうえお ABC かきくけこ " + std::to_string(line) + "\n";
    return text;
}

// The lengths of the notes in a tone log, in order.
std::vector<int> noteTicks(const std::string& log) {
    std::vector<int> ticks;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(" note ");
        if (at != std::string::npos) ticks.push_back(std::atoi(line.c_str() + at + 6));
    }
    return ticks;
}

// Runs a bash script in the directory, in a session of its own (no terminal for the keys);
// returns what it printed.
std::string runScript(const fs::path& directory, const std::string& script) {
    writeFile(directory / "run.sh", "R='" + binaryPath() + "'\n" + script);
    return shell("cd '" + directory.string() + "' && setsid -w bash run.sh </dev/null 2>&1");
}

Launch launchIn(const fs::path& directory, std::vector<std::string> arguments) {
    Launch launch;
    launch.arguments = std::move(arguments);
    launch.directory = directory;
    return launch;
}

Launch withOutput(Launch launch, const fs::path& output) {
    launch.standardOutput = output.string();
    return launch;
}

// Whether the program has the file open: it is past the open, in the read or on its way. A
// child that has not yet become the program (between its fork and its exec) holds what the
// test holds, so it does not count.
bool holdsOpen(pid_t pid, const fs::path& file) {
    std::error_code ignored;
    const fs::path process = "/proc/" + std::to_string(pid);
    if (fs::read_symlink(process / "exe", ignored) != fs::canonical(binaryPath(), ignored)) {
        return false;
    }
    const fs::path descriptors = process / "fd";
    for (const auto& entry : fs::directory_iterator(descriptors, ignored)) {
        if (fs::read_symlink(entry.path(), ignored) == file) return true;
    }
    return false;
}

class Documents : public ProgramTest {};

TEST_F(Documents, ShellNamesAndStandardInputReachTheSameDocument) {
    writeFile(dir_ / kLongName, utf8Document(3));
    fs::create_directory(dir_ / "sub");
    const std::string render = "\"$R\" --render o.mid --tone-log";
    const std::string printed = runScript(
        dir_.path(),
        render + " name.log --screen-dump name.dump '" + kLongName + "' >/dev/null; echo $?\n" +
            render + " absolute.log \"$PWD/" + kLongName + "\" >/dev/null; echo $?\n" + render +
            " redirected.log --screen-dump stdin.dump - <'" + kLongName +
            "' >/dev/null; echo $?\n" + "cat '" + kLongName + "' | " + render +
            " piped.log - >/dev/null; echo $?\n" + render + " substituted.log <(cat '" + kLongName +
            "') >/dev/null; echo $?\n" + "cd sub && " + render +
            " ../outside.log --screen-dump ../outside.dump '../" + kLongName +
            "' >/dev/null; echo $?\n");
    EXPECT_EQ(printed, "0\n0\n0\n0\n0\n0\n");
    const std::string expected = readFile(dir_ / "name.log");
    EXPECT_GT(noteTicks(expected).size(), 40U) << expected;
    for (const char* log :
         {"absolute.log", "redirected.log", "piped.log", "substituted.log", "outside.log"}) {
        EXPECT_EQ(readFile(dir_ / log), expected) << log;
    }
    // The banner shows the DOS name the program was given.
    EXPECT_TRUE(readFile(dir_ / "name.dump").starts_with("LONGNA~1.TXT "))
        << readFile(dir_ / "name.dump");
    EXPECT_TRUE(readFile(dir_ / "stdin.dump").starts_with("C:¥DEV¥STDIN. "));
    const std::string outside = readFile(dir_ / "outside.dump");
    EXPECT_TRUE(outside.starts_with("C:¥")) << outside.substr(0, 80);
    EXPECT_NE(outside.find("¥LONGNA~1.TXT "), std::string::npos) << outside.substr(0, 80);
}

TEST_F(Documents, KeyPollsLeaveAPipedDocumentAlone) {
    // Without a terminal there are no keys: the document plays to its end, and none of its
    // bytes is taken for a key.
    writeFile(dir_ / "song.txt", utf8Document(40));
    const std::string printed =
        runScript(dir_.path(),
                  "cat song.txt | \"$R\" --sound off - >piped.out; echo $?\n"
                  "\"$R\" --sound off song.txt </dev/zero >file.out; echo $?\n");
    EXPECT_EQ(printed, "0\n0\n");
    const std::string piped = readFile(dir_ / "piped.out");
    const std::string file = readFile(dir_ / "file.out");
    ASSERT_NE(file.find("\r\n"), std::string::npos);
    EXPECT_EQ(piped.substr(piped.find("\r\n")), file.substr(file.find("\r\n")));
}

TEST_F(Documents, MissingNamesGetTheSystemsReportAndOverlongOnesOneLine) {
    const std::string deep = [] {
        std::string path;
        for (int level = 0; level < 14; ++level) path += "level" + std::to_string(level) + "/";
        return path;
    }();
    fs::create_directories(dir_ / deep / deep);
    writeFile(dir_ / deep / deep / "x.txt", "X\n");
    struct Case {
        std::string argument;
        fs::path directory;
        int exitCode;
        std::string output;  // what standard output starts with
        std::string error;   // what standard error's one line holds, or "" for nothing
    };
    const Case cases[] = {
        {"nosuch", dir_.path(), 1, reportStart("ファイルが見つかりません(ERR=53)"),
         "rumo: NOSUCH.TXT: file not found (error 53)\n"},
        // Cut at its blanks, as a DOS name it is no valid name.
        {"no such file.txt", dir_.path(), 1, reportStart("ファイル名が不適切です(ERR=64)"),
         "rumo: NO SUCH FILE.TXT: bad file name (error 64)\n"},
        {deep + deep + "x.txt", dir_.path(), 2, "", "the command tail holds 126 (and its CR)"},
        // A short name, but a directory so deep that the system's full name is too long.
        {"x.txt", dir_ / deep / deep, 2, "",
         "with its drive and directory; DOS file names hold 128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const Ending ending = runToEnd(
            withOutput(launchIn(c.directory, {"--sound", "off", c.argument}), dir_ / "out"),
            10000ms);
        ASSERT_TRUE(ending.finished);
        EXPECT_EQ(ending.exitCode, c.exitCode);
        EXPECT_TRUE(readFile(dir_ / "out").starts_with(c.output)) << readFile(dir_ / "out");
        if (c.error.empty()) {
            EXPECT_EQ(ending.standardError, "");
        } else {
            EXPECT_NE(ending.standardError.find(c.error), std::string::npos)
                << ending.standardError;
            EXPECT_EQ(std::count(ending.standardError.begin(), ending.standardError.end(), '\n'),
                      1);
        }
    }
}

// A FIFO that no writer opens, or whose writer sends nothing: the program waits in the read,
// and each end asked for ends that wait in order.
TEST_F(Documents, AFifoThatSendsNothingIsEndedByEverySignalMeantToEnd) {
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0644), 0);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool silentWriter;  // a writer holds the FIFO open and sends nothing
        int signal;
        int endedBySignal;  // 0: an exit with status 0
    };
    const std::vector<std::string> live = {"--sound", "silent", "--tone-log", "t.log", "pipe"};
    const std::vector<std::string> render = {"--render", "o.mid", "--tone-log", "t.log", "pipe"};
    // clang-format off
    const Case cases[] = {
        {"live, no writer, TERM",       live,   false, SIGTERM, SIGTERM},
        {"live, no writer, HUP",        live,   false, SIGHUP,  SIGHUP},
        {"live, no writer, INT",        live,   false, SIGINT,  0},
        {"live, silent writer, TERM",   live,   true,  SIGTERM, SIGTERM},
        {"render, no writer, TERM",     render, false, SIGTERM, SIGTERM},
        {"render, silent writer, INT",  render, true,  SIGINT,  SIGINT},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "t.log");
        // Opened for reading and writing, a FIFO does not wait for a reader. Not inherited:
        // the program holds the FIFO only once it opened it itself.
        const int writer = c.silentWriter ? open((dir_ / "pipe").c_str(), O_RDWR | O_CLOEXEC) : -1;
        Child child(launchIn(dir_.path(), c.arguments));
        ASSERT_TRUE(waitFor([&] { return holdsOpen(child.pid(), dir_ / "pipe"); }, 5000ms));
        std::this_thread::sleep_for(100ms);
        child.signal(c.signal);
        const Ending ending = child.wait(5000ms);
        if (writer >= 0) close(writer);
        ASSERT_TRUE(ending.finished) << "the read was not ended";
        EXPECT_EQ(ending.signal, c.endedBySignal);
        if (c.endedBySignal == 0) {
            EXPECT_EQ(ending.exitCode, 0);
        }
        EXPECT_TRUE(readFile(dir_ / "t.log").ends_with(" reset\n")) << readFile(dir_ / "t.log");
    }
}

// A document written into a FIFO in pieces of every size, with pauses, by writers that come
// and go (one always holding it open until the last closes), plays exactly as the same bytes
// from a regular file: the tone log and the screen are the same.
TEST_F(Documents, AFifoFedWithPausesAndClosesPlaysAsTheSameBytesFromAFile) {
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0644), 0);
    std::mt19937 random(20261221);
    const auto below = [&](unsigned limit) {
        return std::uniform_int_distribution<unsigned>(0, limit - 1)(random);
    };
    // Pieces the documents are made of: text, both line ends, Shift-JIS pairs, kana, UTF-8
    // that CP932 has and has not, invalid bytes, NUL, TAB.
    const std::vector<std::string> pieces = {"ABC",
                                             "xyz 123",
                                             "\r\n",
                                             "\n",
                                             "\r",
                                             "\t",
                                             std::string(1, '\0'),
                                             "\x82\xA0\x82\xA2",
                                             "\xB1\xB2",
                                             "あい",
                                             "日本",
                                             "\xF0\x9F\x8E\xB5",
                                             "\xC3\xA9",
                                             "\xFF",
                                             "\x82",
                                             "\xE3\x81"};
    for (int round = 0; round < 8; ++round) {
        const char* encoding = round % 2 == 0 ? "shift-jis" : "utf-8";
        SCOPED_TRACE(std::to_string(round) + " " + encoding);
        std::string document;
        const unsigned length = 200 + below(3000);
        while (document.size() < length)
            document += pieces[below(static_cast<unsigned>(pieces.size()))];
        writeFile(dir_ / "file.txt", document);
        const std::vector<std::string> options = {"--render", "o.mid", "--encoding", encoding};
        auto arguments = [&](const std::string& name, const std::string& path) {
            std::vector<std::string> all = options;
            all.insert(all.end(),
                       {"--tone-log", name + ".log", "--screen-dump", name + ".dump", path});
            return all;
        };
        const Ending fromFile = runToEnd(launchIn(dir_.path(), arguments("file", "file.txt")));
        ASSERT_TRUE(fromFile.finished);

        Child child(launchIn(dir_.path(), arguments("fifo", "pipe")));
        int writer = open((dir_ / "pipe").c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        for (std::size_t at = 0; at < document.size();) {
            const std::size_t size = std::min<std::size_t>(1 + below(700), document.size() - at);
            ASSERT_EQ(write(writer, document.data() + at, size), static_cast<ssize_t>(size));
            at += size;
            if (below(3) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(below(40)));
            if (below(4) == 0) {
                // The next writer comes before this one goes, so the FIFO does not end here.
                const int next = open((dir_ / "pipe").c_str(), O_WRONLY);
                ASSERT_GE(next, 0);
                close(writer);
                writer = next;
            }
        }
        close(writer);
        const Ending fromFifo = child.wait(20000ms);
        ASSERT_TRUE(fromFifo.finished);
        EXPECT_EQ(fromFifo.exitCode, fromFile.exitCode);
        EXPECT_EQ(readFile(dir_ / "fifo.log"), readFile(dir_ / "file.log"));
        // The banners differ in the name; the document's text below them is the same.
        const std::string fifoScreen = readFile(dir_ / "fifo.dump");
        const std::string fileScreen = readFile(dir_ / "file.dump");
        EXPECT_EQ(fifoScreen.substr(fifoScreen.find('\n')),
                  fileScreen.substr(fileScreen.find('\n')));
    }
}

// The same in a terminal, where the keys come from and the mode must come back.
class DocumentsInTerminal : public rumo::testing::TmuxPaneTest {
  protected:
    void SetUp() override {
        if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
        if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    }
    // Runs the program with these shell words after its name.
    void start(const std::string& words) {
        forgetLastRun();
        startInPane(dir_.path(), "'" + binaryPath() + "' " + words);
    }
    // Runs the program at the end of a pipeline from the shell command `source`.
    void startPipeline(const std::string& source, const std::string& words) {
        forgetLastRun();
        writeFile(dir_ / "pipeline.sh", source + " | exec '" + binaryPath() + "' " + words + "\n");
        startInPane(dir_.path(), "sh pipeline.sh");
    }
    // The pane clears its own files at each start; the tone log is the test's.
    void forgetLastRun() { fs::remove(dir_ / "t.log"); }
    ScratchDirectory dir_;
};

TEST_F(DocumentsInTerminal, AWaitForAFifoEndsByBreakKeyAndSignals) {
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0644), 0);
    struct Case {
        const char* name;
        std::string keys;   // sent to the pane, or empty
        int signal;         // sent to the program, or 0
        bool silentWriter;  // a writer holds the FIFO open and sends nothing
        std::string status;
    };
    // clang-format off
    const Case cases[] = {
        {"CTRL+C, then a key at the prompt",     "C-c", 0,       false, "0"},
        {"SIGTERM",                              "",    SIGTERM, false, "143"},
        {"SIGHUP",                               "",    SIGHUP,  false, "129"},
        {"SIGINT",                               "",    SIGINT,  false, "0"},
        {"a silent writer, CTRL+C",              "C-c", 0,       true,  "0"},
        {"a silent writer, SIGTERM",             "",    SIGTERM, true,  "143"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened for reading and writing, a FIFO does not wait for a reader. Not inherited:
        // the program holds the FIFO only once it opened it itself.
        const int writer = c.silentWriter ? open((dir_ / "pipe").c_str(), O_RDWR | O_CLOEXEC) : -1;
        start("--sound silent pipe");
        ASSERT_TRUE(showing("PIPE.")) << screen();
        std::this_thread::sleep_for(100ms);
        if (!c.keys.empty()) sendKeys(c.keys);
        if (c.signal != 0) kill(programPid(), c.signal);
        if (c.status == "0") {
            // The key prompt throws away what comes in its first moments.
            ASSERT_TRUE(showing("*Break*")) << screen();
            ASSERT_TRUE(waitFor([&] {
                sendKeys("Enter");
                return waitFor([&] { return ended(); }, 300ms);
            })) << screen();
        }
        expectRestored(c.status);
        if (writer >= 0) close(writer);
    }
}

TEST_F(DocumentsInTerminal, EscDuringTheWaitIsTakenByTheFirstKeyPoll) {
    // The program is inside a read, not at its key poll: ESC waits for the poll after the
    // first character, as every other key does.
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0644), 0);
    start("--sound silent --tone-log t.log pipe");
    ASSERT_TRUE(showing("PIPE.")) << screen();
    sendKeys("Escape");
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(ended());
    const int writer = open((dir_ / "pipe").c_str(), O_RDWR);
    ASSERT_EQ(write(writer, "ABCDEF\r\n", 8), 8);
    expectRestored("0");
    close(writer);
    // Ended at the first poll: the first character's note was still waiting to sound.
    EXPECT_LE(noteTicks(readFile(dir_ / "t.log")).size(), 1U);
}

TEST_F(DocumentsInTerminal, AUtf8DocumentByItsShellNameOrThroughAPipeTakesKeysFromTheTerminal) {
    writeFile(dir_ / kLongName, utf8Document(200));
    const std::string options = "--sound silent --tone-log t.log ";
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        fs::remove(dir_ / "t.log");
        if (way == 0) start(options + "'" + kLongName + "'");
        if (way == 1) start(options + "'" + (dir_ / kLongName).string() + "'");
        if (way == 2) startPipeline("cat '" + kLongName + "'", options + "-");
        ASSERT_TRUE(showing(way == 2 ? "C:¥DEV¥STDIN." : "LONGNA~1.TXT")) << screen();
        ASSERT_TRUE(showing("あいうえお")) << screen();
        sendKeys("Up");
        // The tempo rises: the notes get shorter.
        ASSERT_TRUE(waitFor([&] {
            const std::vector<int> ticks = noteTicks(readFile(dir_ / "t.log"));
            return !ticks.empty() && ticks.back() < ticks.front();
        })) << screen();
        sendKeys("Escape");
        expectRestored("0");
        EXPECT_LT(noteTicks(readFile(dir_ / "t.log")).size(), 200U * 16U);
    }
}

TEST_F(DocumentsInTerminal, StandardInputThatIsTheTerminalIsRefused) {
    start("-");
    expectRestored("2");
    EXPECT_TRUE(showing("reads the document from standard input, which is the terminal"))
        << screen();
}

}  // namespace
}  // namespace rumo::e2e
