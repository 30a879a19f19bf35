// The real program in a terminal, as a person uses it: it runs in a private tmux server under
// a plain shell that records the terminal's mode before and after it and then prints a line
// of its own, so that a missing restore or a shell left mid-line shows.

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>

#include "e2e_support.h"

namespace rumo::e2e {
namespace {

constexpr const char* kShellMark = "AFTER";

class Terminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
        if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    }
    void TearDown() override {
        if (started_) tmux("kill-server");
    }

    // Starts the program with these arguments in a fresh 80 x 25 pane.
    void start(const std::vector<std::string>& arguments) {
        // A server of its own for every run: one that was just killed may still be going.
        server_ = "rumo-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++runs_);
        std::string command = "'" + binaryPath() + "'";
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        const std::string d = dir_.path().string();
        writeFile(dir_ / "run.sh", "cd '" + d + "'\nstty -g >pre\n" +
                                       "sh -c 'echo $$ >pid; exec \"$0\" \"$@\"' " + command +
                                       "\necho $? >rc\nstty -g >post\nprintf '" + kShellMark +
                                       "\\n'\nexec cat\n");
        tmux("-f /dev/null new-session -d -x 80 -y 25 \"sh '" + d + "/run.sh'\" \\; " +
             "set -s escape-time 10");
        started_ = true;
        // The file exists a moment before its line is written.
        ASSERT_TRUE(waitFor([&] { return readFile(dir_ / "pid").find('\n') != std::string::npos; }))
            << screen();
    }

    std::string tmux(const std::string& arguments) {
        return shell("tmux -L " + server_ + " " + arguments + " 2>&1");
    }
    std::string screen() { return tmux("capture-pane -p"); }
    std::string screenWithColours() { return tmux("capture-pane -p -e"); }
    void sendKeys(const std::string& keys) { tmux("send-keys " + keys); }
    bool showing(const std::string& utf8) {
        return waitFor([&] { return screen().find(utf8) != std::string::npos; });
    }
    // The shell has recorded the terminal's mode after the program.
    bool ended() {
        std::error_code notYet;
        return fs::file_size(dir_ / "post", notYet) > 0 && !notYet;
    }
    pid_t programPid() { return static_cast<pid_t>(std::atoi(readFile(dir_ / "pid").c_str())); }

    // The program is gone and the terminal is as the shell had it.
    void expectRestored(const std::string& exitStatus) {
        ASSERT_TRUE(waitFor([&] { return ended(); }, 10000ms)) << screen();
        EXPECT_EQ(readFile(dir_ / "rc"), exitStatus + "\n");
        EXPECT_EQ(readFile(dir_ / "pre"), readFile(dir_ / "post"));
        ASSERT_TRUE(showing(kShellMark)) << screen();
        EXPECT_EQ(tmux("display -p '#{cursor_flag}'"), "1\n");
    }
    // The shell's own line starts a fresh line below everything the program showed, in the
    // terminal's plain colours.
    void expectShellBelowOutput() {
        const std::vector<std::string> rows = screenRows(screen());
        std::size_t mark = 0;
        while (mark < rows.size() && rows[mark] != kShellMark) ++mark;
        ASSERT_LT(mark, rows.size()) << screen();
        ASSERT_GT(mark, 0U);
        EXPECT_NE(rows[mark - 1], "") << "a blank row between the output and the shell\n"
                                      << screen();
        for (std::size_t row = mark + 1; row < rows.size(); ++row) {
            EXPECT_EQ(rows[row], "") << "program output below the shell's line\n" << screen();
        }
        const std::vector<std::string> coloured = screenRows(screenWithColours());
        ASSERT_GT(coloured.size(), mark);
        std::string before = coloured[mark].substr(0, coloured[mark].find(kShellMark));
        for (const char* reset : {"\x1b[0m", "\x1b[39m", "\x1b[49m"}) {
            for (std::size_t at; (at = before.find(reset)) != std::string::npos;) {
                before.erase(at, std::strlen(reset));
            }
        }
        EXPECT_EQ(before, "") << "the shell's line is not in plain colours: " << coloured[mark];
    }

    static std::vector<std::string> screenRows(const std::string& text) {
        std::vector<std::string> rows;
        std::stringstream in(text);
        for (std::string row; std::getline(in, row);) rows.push_back(row);
        return rows;
    }

    ScratchDirectory dir_;
    std::string server_;
    bool started_ = false;
    static inline int runs_ = 0;
};

// The periods between the starts of successive notes, in ticks, from a tone log.
std::vector<long> notePeriods(const std::string& log) {
    std::vector<long> periods;
    std::stringstream in(log);
    long previous = -1;
    for (std::string line; std::getline(in, line);) {
        std::stringstream fields(line);
        long tick = 0;
        std::string kind;
        if (!(fields >> tick >> kind) || kind != "note") continue;
        if (previous >= 0) periods.push_back(tick - previous);
        previous = tick;
    }
    return periods;
}

const char* const kFirstDocumentLine = "ルモ（rumo）へようこそ。";
const char* const kLastDocumentLine = "Enjoy the song!";

TEST_F(Terminal, PlaysItsOwnDocumentWithBannerAndTempoKeys) {
    // As the README starts it, with a silent clock in place of the sound card.
    start({"--sound", "silent", "--tone-log", "tones.log"});
    ASSERT_TRUE(showing(kFirstDocumentLine)) << screen();
    const std::vector<std::string> coloured = screenRows(screenWithColours());
    ASSERT_GE(coloured.size(), 2U);
    // The banner is a reversed cyan bar; the document's text is white.
    EXPECT_TRUE(coloured[0].starts_with("\x1b[7m\x1b[36mRUMO.DOC ")) << coloured[0];
    const std::string beforeText = coloured[1].substr(0, coloured[1].find(kFirstDocumentLine));
    EXPECT_NE(beforeText.find("\x1b[37m"), std::string::npos) << coloured[1];
    EXPECT_EQ(beforeText.find("\x1b[7m"), std::string::npos) << coloured[1];
    // The tone log grows line by line while the music plays, so it can be followed.
    EXPECT_TRUE(waitFor([&] {
        return readFile(dir_ / "tones.log").find(" note ") != std::string::npos;
    })) << "no note in the tone log while the program plays";
    EXPECT_FALSE(ended());

    // The keys wait in the keyboard buffer and are taken one per character, in order: the
    // tempo goes up to 135, then down to 95, then ESC ends the play.
    sendKeys("Up Up Up Down Down Down Down Down Down Down Down Escape");
    expectRestored("0");
    expectShellBelowOutput();
    EXPECT_EQ(screen().find(kLastDocumentLine), std::string::npos) << "ESC did not end the play";

    const std::vector<long> periods = notePeriods(readFile(dir_ / "tones.log"));
    ASSERT_GT(periods.size(), 12U);
    const long startPeriod = periods.front();
    const auto faster = std::find_if(periods.begin(), periods.end(),
                                     [&](long period) { return period < startPeriod; });
    ASSERT_NE(faster, periods.end()) << "Up made no note shorter";
    EXPECT_TRUE(std::any_of(faster, periods.end(), [&](long period) {
        return period > startPeriod;
    })) << "Down made no note longer";
}

TEST_F(Terminal, EscapeEndsAtOnce) {
    start({"--sound", "silent"});
    ASSERT_TRUE(showing(kFirstDocumentLine)) << screen();
    sendKeys("Escape");
    // The whole document would take half a minute; the end comes with the next character.
    ASSERT_TRUE(waitFor([&] { return ended(); }, 3000ms)) << screen();
    expectRestored("0");
    expectShellBelowOutput();
    EXPECT_EQ(screen().find("何かキーを押してください"), std::string::npos);
}

TEST_F(Terminal, BreakShowsItsMessageAndAKeyEndsIt) {
    fs::create_symlink("/dev/zero", dir_ / "zero.txt");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* shownFirst;
    };
    const Case cases[] = {
        {"its own document", {"--sound", "silent"}, kFirstDocumentLine},
        // A device that never ends a line keeps the player inside one read, before the
        // screen is first drawn.
        {"an endless device", {"--sound", "silent", "zero.txt"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.arguments);
        if (c.shownFirst != nullptr) {
            ASSERT_TRUE(showing(c.shownFirst)) << screen();
        } else {
            std::this_thread::sleep_for(500ms);
        }
        sendKeys("C-c");
        ASSERT_TRUE(showing("*Break*")) << screen();
        ASSERT_TRUE(showing("何かキーを押してください")) << screen();
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(ended()) << "the prompt did not wait for a key";
        // Keys typed during the prompt's short pause are discarded: press until it ends.
        waitFor(
            [&] {
                sendKeys("x");
                return waitFor([&] { return ended(); }, 500ms);
            },
            5000ms);
        expectRestored("0");
        expectShellBelowOutput();
        TearDown();
        fs::remove(dir_ / "post");
        fs::remove(dir_ / "pid");
    }
}

TEST_F(Terminal, MissingDocumentShowsItsReportAndThePrompt) {
    start({"--sound", "silent", "nosuch"});
    ASSERT_TRUE(showing("ファイルが見つかりません(ERR=53)")) << screen();
    ASSERT_TRUE(showing("line=0  module=RUMO     at address ")) << screen();
    ASSERT_TRUE(showing("何かキーを押してください")) << screen();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(ended()) << "the prompt did not wait for a key";
    waitFor(
        [&] {
            sendKeys("Enter");
            return waitFor([&] { return ended(); }, 500ms);
        },
        5000ms);
    expectRestored("0");
    expectShellBelowOutput();
}

TEST_F(Terminal, ARenderWritesItsMessagesAsTextToATerminalAndAsBytesToAFile) {
    // To a file, the messages are the system's bytes, the cursor hand-over among them.
    Launch launch;
    launch.arguments = {"--render", "out.wav", "nosuch"};
    launch.directory = dir_.path();
    const Ending piped = runToEnd(launch);
    ASSERT_TRUE(piped.finished);
    EXPECT_TRUE(piped.standardOutput.starts_with(reportStart("ファイルが見つかりません(ERR=53)")))
        << piped.standardOutput;
    EXPECT_TRUE(
        piped.standardOutput.ends_with(shiftJis("何かキーを押してください") + "\r\n\x1b[01;01H"))
        << piped.standardOutput;

    // To a terminal, readable text, and the cursor stays where the text left it: the shell
    // continues below the prompt, not at the top of the screen.
    start({"--render", "out.wav", "nosuch"});
    expectRestored("0");
    EXPECT_TRUE(showing("ファイルが見つかりません(ERR=53)")) << screen();
    EXPECT_TRUE(showing("何かキーを押してください")) << screen();
    expectShellBelowOutput();
}

TEST_F(Terminal, SignalsDuringPlayLeaveTheTerminalRestored) {
    struct Case {
        int signal;
        const char* exitStatus;  // as the shell reports it
        bool orderly;
    };
    const Case cases[] = {
        {SIGTERM, "0", true},
        {SIGHUP, "0", true},
        {SIGSEGV, "139", false},
        {SIGABRT, "134", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        start({"--sound", "silent"});
        ASSERT_TRUE(showing(kFirstDocumentLine)) << screen();
        kill(programPid(), c.signal);
        expectRestored(c.exitStatus);
        EXPECT_EQ(screen().find("何かキーを押してください"), std::string::npos);
        if (c.orderly) expectShellBelowOutput();
        TearDown();
        fs::remove(dir_ / "post");
        fs::remove(dir_ / "pid");
    }
}

}  // namespace
}  // namespace rumo::e2e
