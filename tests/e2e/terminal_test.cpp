// The real program in a terminal, as a person uses it, in a tmux pane.

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>

#include "e2e_support.h"

namespace rumo::e2e {
namespace {

class Terminal : public rumo::testing::TmuxPaneTest {
  protected:
    void SetUp() override {
        if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
        if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    }

    // Starts the program with these arguments in a fresh 80 x 25 pane; `environment` is put
    // before the program's name as `env` takes it ("-u LANG LC_ALL=C").
    void start(const std::vector<std::string>& arguments, const std::string& environment = "") {
        std::string command = environment.empty() ? "" : "env " + environment + " ";
        command += "'" + binaryPath() + "'";
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        startInPane(dir_.path(), command);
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
    expectRestored("1");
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
    expectRestored("1");
    EXPECT_TRUE(showing("ファイルが見つかりません(ERR=53)")) << screen();
    EXPECT_TRUE(showing("何かキーを押してください")) << screen();
    expectShellBelowOutput();
}

// Every character of the JIS table, a page at a time, looks the same in the terminal whatever
// locale the program is started in: its glyphs and widths are its own, not the C library's.
TEST_F(Terminal, TheJisTableLooksTheSameInEveryLocale) {
    constexpr int kCharactersPerLine = 39;  // 78 columns of double-width characters
    constexpr int kLinesPerPage = 22;       // below the banner, above the shell's line
    std::vector<std::string> characters;
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            int lead = (j1 - 0x21) / 2 + 0x81;
            if (lead > 0x9F) lead += 0x40;
            const int trail = j1 % 2 == 1 ? j2 + 0x1F + (j2 >= 0x60 ? 1 : 0) : j2 + 0x7E;
            characters.push_back({static_cast<char>(lead), static_cast<char>(trail)});
        }
    }
    const char* const locales[] = {"-u LANG -u LC_ALL -u LC_CTYPE", "-u LANG LC_ALL=C",
                                   "-u LANG LC_ALL=C.UTF-8"};
    constexpr std::size_t kPerPage = kCharactersPerLine * kLinesPerPage;
    for (std::size_t first = 0; first < characters.size(); first += kPerPage) {
        std::string page;
        for (std::size_t index = first; index < std::min(first + kPerPage, characters.size());
             ++index) {
            page += characters[index];
            if ((index - first + 1) % kCharactersPerLine == 0) page += "\r\n";
        }
        writeFile(dir_ / "PAGE.TXT", page + "\r\n");
        std::string shown;
        for (const char* locale : locales) {
            SCOPED_TRACE(::testing::Message()
                         << "page from character " << first << ", env " << locale);
            start({"--sound", "off", "PAGE.TXT"}, locale);
            expectRestored("0");
            const std::string screenNow = screenWithColours();
            if (shown.empty()) {
                shown = screenNow;
            } else {
                EXPECT_EQ(screenNow, shown);
            }
            TearDown();
            fs::remove(dir_ / "post");
            fs::remove(dir_ / "pid");
        }
        if (first == 0) {
            EXPECT_NE(shown.find("　、。，．・：；？！"), std::string::npos) << shown;
        }
    }
}

TEST_F(Terminal, SignalsDuringPlayLeaveTheTerminalRestored) {
    struct Case {
        int signal;
        const char* exitStatus;  // as the shell reports it
        bool orderly;
    };
    const Case cases[] = {
        {SIGTERM, "143", true},
        {SIGHUP, "129", true},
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
