// The real program given documents, names, streams and options that are not what it expects,
// with no terminal: each ends with the system's own report or a clear message, in good time,
// without a crash.

#include <algorithm>
#include <random>

#include "e2e_support.h"

namespace rumo::e2e {
namespace {

class BadInput : public ProgramTest {
  protected:
    // Keys for a whole play: standard input gives NUL bytes, which every key poll ignores.
    Launch launchWithIdleKeys(std::vector<std::string> arguments) {
        Launch result = launch(std::move(arguments));
        result.standardInput = "/dev/zero";
        return result;
    }
};

constexpr int kAfterReport = 1;

void expectOrderlyEnd(const Ending& ending, int exitCode = 0) {
    EXPECT_TRUE(ending.finished) << "still running after the guard time";
    EXPECT_TRUE(ending.exited) << "ended by signal " << ending.signal;
    EXPECT_EQ(ending.exitCode, exitCode);
}

// The orderly end, then the end by the signal that asked for it.
void expectEndedBySignal(const Ending& ending, int signal) {
    EXPECT_TRUE(ending.finished) << "still running after the guard time";
    EXPECT_FALSE(ending.exited) << "exited with " << ending.exitCode;
    EXPECT_EQ(ending.signal, signal);
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

TEST_F(BadInput, NamesThatCannotBeOpenedGetTheSystemsReport) {
    fs::create_directory(dir_ / "dir.x");
    struct Case {
        const char* name;
        const char* message;
        const char* line;  // on standard error, after the end
    };
    // clang-format off
    const Case cases[] = {
        {"nosuch",           "ファイルが見つかりません(ERR=53)",     "NOSUCH.TXT: file not found (error 53)"},
        {"nosuch.doc",       "ファイルが見つかりません(ERR=53)",     "NOSUCH.DOC: file not found (error 53)"},
        {"dir.x",            "パス名が不適切です(ERR=75)",           "DIR.X: bad path name (error 75)"},
        {"missing/song.txt", "パス名が見つかりません(ERR=76)",       "MISSING/SONG.TXT: path not found (error 76)"},
        {"*.txt",            "ファイル名が不適切です(ERR=64)",       "*.TXT: bad file name (error 64)"},
        {"song?.txt",        "ファイル名が不適切です(ERR=64)",       "SONG?.TXT: bad file name (error 64)"},
        {"a|b.txt",          "ファイル名が不適切です(ERR=64)",       "A|B.TXT: bad file name (error 64)"},
        {"LPT1:",            "デバイスが準備されていません(ERR=68)", "LPT1:.TXT: device not ready (error 68)"},
        {"cons:song",        "デバイスが準備されていません(ERR=68)", "CONS:SONG.TXT: device not ready (error 68)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending ending = runToEnd(launch({"--sound", "off", c.name}));
        expectOrderlyEnd(ending, kAfterReport);
        const std::string report = reportStart(c.message);
        EXPECT_EQ(ending.standardOutput.substr(0, report.size()), report) << ending.standardOutput;
        EXPECT_TRUE(ending.standardOutput.ends_with("\r\n"));
        // Standard input and output are redirected: no key prompt, no waiting.
        EXPECT_EQ(ending.standardOutput.find(shiftJis("何かキーを押してください")),
                  std::string::npos);
        EXPECT_EQ(ending.standardError, std::string("rumo: ") + c.line + "\n");
    }
}

TEST_F(BadInput, UnreadableDocumentIsRefusedWithAccessError) {
    writeFile(dir_ / "secret.txt", "hidden\r\n");
    fs::permissions(dir_ / "secret.txt", fs::perms::owner_read | fs::perms::owner_write);
    Launch run = launch({"--sound", "off", "secret.txt"});
    if (geteuid() == 0) {
        // Root reads everything: the program runs as nobody, who may enter the directory but
        // not read the file, from a copy nobody can reach wherever the build lies.
        run.asNobody = true;
        run.program = copyOfProgram(dir_ / "program");
        fs::permissions(dir_ / "secret.txt", fs::perms::none);
    }
    Ending ending = runToEnd(run);
    if (ending.exitCode == 121 || ending.exitCode == 122) {
        GTEST_SKIP() << "cannot run the program as nobody here";
    }
    if (run.asNobody && ending.exitCode == 127) {
        GTEST_SKIP() << "nobody cannot execute " << run.program
                     << " (its file system may be mounted noexec)";
    }
    expectOrderlyEnd(ending, kAfterReport);
    EXPECT_TRUE(ending.standardOutput.starts_with(reportStart("パス名が不適切です(ERR=75)")))
        << ending.standardOutput;
}

TEST_F(BadInput, BinaryDocumentPlaysThroughWithoutAReport) {
    // Every byte value but Ctrl-Z (which would end the document early), so that stray lead
    // bytes, invalid pairs and control codes all pass through the player.
    std::mt19937 random(7);
    std::string bytes(256 * 1024, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() % 256);
        if (byte == '\x1a') byte = '\x1b';
    }
    writeFile(dir_ / "binary.dat", bytes);
    const Ending ending = runToEnd(launchWithIdleKeys({"--sound", "off", "binary.dat"}), 60000ms);
    expectOrderlyEnd(ending);
    EXPECT_TRUE(ending.standardOutput.starts_with("BINARY.DAT ")) << ending.standardOutput;
    EXPECT_EQ(ending.standardOutput.find("(ERR="), std::string::npos);
    EXPECT_GT(ending.standardOutput.size(), bytes.size() / 2);
}

TEST_F(BadInput, OverlongLineIsSkippedAndPlayGoesOn) {
    // The first 32767 bytes are lost with the line that failed; the rest is a line of its own.
    writeFile(dir_ / "long.txt", std::string(40000, 'a') + "\r\nEND\r\n");
    const Ending ending = runToEnd(launchWithIdleKeys({"--sound", "off", "long.txt"}));
    expectOrderlyEnd(ending);
    const std::vector<std::string> lines = splitLines(ending.standardOutput);
    ASSERT_EQ(lines.size(), 5U) << ending.standardOutput.substr(0, 200);
    EXPECT_TRUE(lines[0].starts_with("LONG.TXT "));
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], std::string(40000 - 32767, 'a'));
    EXPECT_EQ(lines[3], "END");
    EXPECT_EQ(lines[4], "");
}

TEST_F(BadInput, InputAtItsEndEndsTheProgramAtTheFirstKeyPoll) {
    writeFile(dir_ / "a.txt", "xyz\r\n");
    const Ending ending = runToEnd(launch({"--sound", "off", "a.txt"}));
    expectOrderlyEnd(ending);
    const std::vector<std::string> lines = splitLines(ending.standardOutput);
    ASSERT_EQ(lines.size(), 2U) << ending.standardOutput;
    EXPECT_TRUE(lines[0].starts_with("A.TXT "));
    EXPECT_EQ(lines[1], "x");
    EXPECT_EQ(ending.standardError, "");
}

TEST_F(BadInput, FullStandardOutputIsIgnored) {
    writeFile(dir_ / "a.txt", "xyz\r\nsecond line\r\n");
    struct Case {
        const char* name;
        int exitCode;
    };
    for (const Case& c : {Case{"a.txt", 0}, Case{"nosuch", kAfterReport}}) {
        SCOPED_TRACE(c.name);
        Launch run = launchWithIdleKeys({"--sound", "off", c.name});
        run.standardOutput = "/dev/full";
        expectOrderlyEnd(runToEnd(run), c.exitCode);
    }
}

TEST_F(BadInput, HugeDocumentStreamsInLittleMemory) {
    // 100 MB of ordinary lines. The player is stopped part-way: it must have streamed the text
    // without holding the document, and a TERM must end it in order.
    const std::string line =
        shiftJis("Every character becomes one note. かな漢字 ｶﾀｶﾅ 0123456789") + "\r\n";
    {
        std::ofstream out(dir_ / "huge.txt", std::ios::binary);
        const std::string block = [&] {
            std::string b;
            while (b.size() < (1U << 20)) b += line;
            return b;
        }();
        for (std::size_t written = 0; written < 100U * 1000 * 1000; written += block.size()) {
            out << block;
        }
    }
    Launch run = launchWithIdleKeys({"--sound", "off", "huge.txt"});
    // An address sanitizer keeps freed memory for a while; keep that small, so that what is
    // measured is what the program holds.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    run.environment.push_back(std::string("ASAN_OPTIONS=") +
                              (sanitizerOptions != nullptr ? sanitizerOptions : "") +
                              ":quarantine_size_mb=8");
    Child child(run);
    ASSERT_TRUE(waitFor(
        [&] {
            std::error_code notYet;
            const auto size = fs::file_size(dir_ / "stdout", notYet);
            return !notYet && size > 20 * 1024;
        },
        60000ms))
        << "the text did not come out";
    long largestKb = child.residentKb();
    for (int i = 0; i < 10 && child.running(); ++i) {
        std::this_thread::sleep_for(100ms);
        largestKb = std::max(largestKb, child.residentKb());
    }
    child.signal(SIGTERM);
    const Ending ending = child.wait(10000ms);
    expectEndedBySignal(ending, SIGTERM);
    // Far below the document's size, with room for a sanitizer's own memory.
    EXPECT_LT(std::max(largestKb, ending.maxResidentKb), 80 * 1024);
    const std::vector<std::string> lines = splitLines(ending.standardOutput);
    ASSERT_GT(lines.size(), 3U);
    EXPECT_EQ(lines[1] + "\r\n", line);
    EXPECT_EQ(lines[lines.size() - 2] + "\r\n", line);
}

TEST_F(BadInput, EndlessDeviceAsDocumentStillEndsOnTerm) {
    // A device that never ends a line: the player reads on for ever, as it should, but the
    // request to end must still be taken.
    fs::create_symlink("/dev/zero", dir_ / "zero.txt");
    Child child(launchWithIdleKeys({"--sound", "off", "zero.txt"}));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(child.running()) << "a device without line ends cannot reach its end";
    child.signal(SIGTERM);
    const Ending ending = child.wait(5000ms);
    expectEndedBySignal(ending, SIGTERM);
    EXPECT_TRUE(ending.standardOutput.starts_with("ZERO.TXT ")) << ending.standardOutput;
    EXPECT_LT(ending.maxResidentKb, 80 * 1024);
}

TEST_F(BadInput, BadOptionsEndWithUsageExitCode) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"-x"},
        {"-hx"},
        {"--sound", "loud"},
        {"--sound"},
        {"--esc-timeout", "0"},
        {"--timer-clock", "1000"},
        {"--render"},
        {"--render", (dir_ / "out.wav").string(), "--keys", "nonsense"},
        {"--tone-log", (dir_ / "no/such/dir/log").string()},
        {"--render", (dir_ / "out.mp9").string()},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front() + (arguments.size() > 1 ? " " + arguments[1] : ""));
        const Ending ending = runToEnd(launch(arguments));
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(ending.exitCode, 2);
        EXPECT_TRUE(ending.standardError.starts_with("rumo: ")) << ending.standardError;
        EXPECT_EQ(ending.standardOutput, "");
    }
}

}  // namespace
}  // namespace rumo::e2e
