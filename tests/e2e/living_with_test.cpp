// The program as people live with it: a line on standard error for every report, several
// documents in one go, text for a pipe, play in the background and unattended, a start tempo
// and a loop, output files refused at the start, and a terminal that goes away.

#include <algorithm>
#include <csignal>
#include <cstring>

#include "e2e_support.h"

namespace rumo::e2e {
namespace {

class LivingWith : public ProgramTest {};

// The tone log's events of one kind ("note", "gap", "reset"), each as its fields after the
// tick ("64 391"), in order.
std::vector<std::string> events(const std::string& log, const std::string& kind) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(" " + kind);
        if (at == std::string::npos) continue;
        found.push_back(line.substr(std::min(line.size(), at + kind.size() + 2)));
    }
    return found;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(LivingWith, EveryKindOfReportGetsOneLineOnStandardErrorInTheLocalesLanguage) {
    writeFile(dir_ / "empty.txt", "");
    writeFile(dir_ / "long.txt", std::string(400, 'A') + "\r\n");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* locale;
        int exitCode;
        const char* line;
    };
    // clang-format off
    const Case cases[] = {
        {"a missing document", {"--sound", "off", "nosuch"}, "C.UTF-8", 1,
         "rumo: NOSUCH.TXT: file not found (error 53)\n"},
        {"a missing document, in Japanese", {"--sound", "off", "nosuch"}, "ja_JP.UTF-8", 1,
         "rumo: NOSUCH.TXT: ファイルが見つかりません (エラー 53)\n"},
        {"the end after an error (17)", {"--sound", "off", "empty.txt"}, "C.UTF-8", 1,
         "rumo: EMPTY.TXT: input past the end of the file (error 62); cannot continue (error 17)\n"},
        {"the end after an error (17), in Japanese", {"--sound", "off", "empty.txt"}, "ja_JP.UTF-8", 1,
         "rumo: EMPTY.TXT: ファイルの終わりに達しました (エラー 62)、継続できません (エラー 17)\n"},
        // The break, with its key prompt on the simulated machine's console.
        {"a break", {"--render", "o.wav", "--keys", "100:stop", "long.txt"}, "C.UTF-8", 0,
         "rumo: LONG.TXT: stopped by a break (CTRL+C or STOP)\n"},
        {"a break, in Japanese", {"--render", "o.wav", "--keys", "100:stop", "long.txt"}, "ja_JP.UTF-8", 0,
         "rumo: LONG.TXT: ブレークで中断しました (CTRL+C か STOP)\n"},
        {"an untrapped error of a music string", {"--render", "o.wav", "--play", "XYZ"}, "C.UTF-8", 1,
         "rumo: argument out of the allowed range (error 5)\n"},
        {"no report, no line", {"--sound", "off", "--no-keys", "long.txt"}, "ja_JP.UTF-8", 0, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launch run = launch(c.arguments);
        run.environment = {std::string("LC_ALL=") + c.locale};
        const Ending ending = runToEnd(run);
        ASSERT_TRUE(ending.finished);
        EXPECT_EQ(ending.exitCode, c.exitCode);
        EXPECT_EQ(ending.standardError, c.line);
    }
}

TEST_F(LivingWith, SeveralFilesPlayInOrderAndEscInTheSecondEndsThemAll) {
    writeFile(dir_ / "one.txt", "AB\r\n");
    writeFile(dir_ / "two.txt", "CDEFGH\r\n");
    writeFile(dir_ / "three.txt", "IJ\r\n");
    // Each key poll takes one byte of standard input: two for the first document, then
    // ESC at the second poll of the second.
    writeFile(dir_ / "keys", "xxx\x1b");
    Launch run =
        launch({"--sound", "silent", "--tone-log", "t.log", "one.txt", "two.txt", "three.txt"});
    run.standardInput = (dir_ / "keys").string();
    const Ending ending = runToEnd(run);
    ASSERT_TRUE(ending.finished);
    EXPECT_EQ(ending.exitCode, 0);
    EXPECT_EQ(ending.standardError, "");
    const std::vector<std::string> shown = linesOf(ending.standardOutput);
    ASSERT_EQ(shown.size(), 4U) << ending.standardOutput;
    EXPECT_TRUE(shown[0].starts_with("ONE.TXT   ")) << shown[0];
    EXPECT_EQ(shown[1], "AB\r");
    EXPECT_TRUE(shown[2].starts_with("TWO.TXT   ")) << shown[2];
    EXPECT_EQ(shown[3], "CD");
    // Every run begins and ends with the output's reset; the notes are those of A to D.
    const std::string log = readFile(dir_ / "t.log");
    EXPECT_EQ(events(log, "reset").size(), 4U) << log;
    std::vector<std::string> divisors;
    for (const std::string& note : events(log, "note")) {
        const std::string divisor = note.substr(note.find(' ') + 1);
        if (divisor != "37") divisors.push_back(divisor);  // rests
    }
    // D's note may have been cut before it sounded: ESC ends at once.
    ASSERT_GE(divisors.size(), 3U) << log;
    divisors.resize(3);
    EXPECT_EQ(divisors, (std::vector<std::string>{"391", "439", "439"})) << log;

    // Without a key all three play.
    const Ending all =
        runToEnd(launch({"--sound", "off", "--no-keys", "one.txt", "two.txt", "three.txt"}));
    EXPECT_EQ(linesOf(all.standardOutput).size(), 6U) << all.standardOutput;
    // Arguments that do not all name files are the one command tail, as on the old machine,
    // where a name has no blanks.
    const Ending joined = runToEnd(launch({"--sound", "off", "--no-keys", "nosuch", "one.txt"}));
    EXPECT_EQ(joined.exitCode, 1);
    EXPECT_EQ(joined.standardError, "rumo: NOSUCH ONE.TXT: bad file name (error 64)\n");
}

TEST_F(LivingWith, Utf8OutputInAPipeIsTheDocumentsOwnText) {
    const std::string document =
        "Plain text, a tab\tand a backslash \\ stay as they are.\n"
        "日本語の文、全角のＡＢＣ、半角のｶﾀｶﾅ。\n"
        "\n"
        "The last line.\n";
    writeFile(dir_ / "notes.txt", document);
    const Ending ending = runToEnd(
        launch({"--sound", "off", "--no-keys", "--output-encoding", "utf-8", "notes.txt"}));
    ASSERT_TRUE(ending.finished);
    EXPECT_EQ(ending.exitCode, 0);
    const std::string& out = ending.standardOutput;
    const std::size_t bannerEnd = out.find('\n');
    ASSERT_NE(bannerEnd, std::string::npos);
    EXPECT_TRUE(out.starts_with("NOTES.TXT   ")) << out;
    EXPECT_NE(out.substr(0, bannerEnd).find("rumo 文章を音楽に"), std::string::npos) << out;
    EXPECT_EQ(out.substr(bannerEnd + 1), document);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST_F(LivingWith, NoKeysPlaysTheWholeDocumentFromDevNull) {
    writeFile(dir_ / "song.txt", "ABCDEFG\r\nHIJ\r\n");
    Launch unattended = launch({"--sound", "off", "--no-keys", "song.txt"});
    const Ending whole = runToEnd(unattended);
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_NE(whole.standardOutput.find("ABCDEFG\r\nHIJ\r\n"), std::string::npos)
        << whole.standardOutput;
    // Without it, as the old machine did, the key poll reads standard input, and its end
    // ends the play after one character.
    const Ending one = runToEnd(launch({"--sound", "off", "song.txt"}));
    EXPECT_TRUE(one.standardOutput.ends_with("\r\nA")) << one.standardOutput;
}

TEST_F(LivingWith, AStartTempoShortensEveryNoteAsSixteenPressesOfUpWould) {
    writeFile(dir_ / "song.txt", std::string(60, 'A') + "\r\n" + std::string(20, 'B') + "\r\n");
    int renders = 0;
    auto render = [&](std::vector<std::string> options) {
        const std::string log = "t" + std::to_string(++renders) + ".log";
        std::vector<std::string> arguments = {"--render", "o.wav", "--tone-log", log};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("song.txt");
        EXPECT_EQ(runToEnd(launch(arguments)).exitCode, 0);
        return readFile(dir_ / log);
    };
    std::string ups;
    for (int i = 0; i < 16; ++i) ups += "0:up ";
    const std::vector<std::string> atStart = events(render({"--tempo", "200"}), "note");
    const std::vector<std::string> pressed = events(render({"--keys", ups}), "note");
    ASSERT_EQ(atStart.size(), pressed.size());
    ASSERT_GT(atStart.size(), 80U);
    // The note queued behind the sixteenth press keeps the length it was given.
    for (std::size_t i = 18; i < atStart.size(); ++i) {
        EXPECT_EQ(atStart[i], pressed[i]) << "note " << i;
    }
    // And every one is shorter than at 120.
    const std::vector<std::string> at120 = events(render({}), "note");
    ASSERT_EQ(at120.size(), atStart.size());
    for (std::size_t i = 0; i < at120.size(); ++i) {
        EXPECT_LT(std::atoi(atStart[i].c_str()), std::atoi(at120[i].c_str())) << "note " << i;
    }
}

TEST_F(LivingWith, ALoopPlaysTheDocumentAgainUntilEsc) {
    writeFile(dir_ / "song.txt", "ABCDEFGHIJKLMNOP\r\n");
    const Ending once =
        runToEnd(launch({"--render", "o.wav", "--tone-log", "once.log", "song.txt"}));
    ASSERT_EQ(once.exitCode, 0);
    const std::string onceLog = readFile(dir_ / "once.log");
    const std::vector<std::string> pass = events(onceLog, "note");
    // ESC a little after the first pass has ended, at the tick of its last line.
    const long passTicks = std::atol(linesOf(onceLog).back().c_str());
    ASSERT_GT(passTicks, 1000);
    const std::string esc = std::to_string(passTicks + 300) + ":esc";
    const Ending looped = runToEnd(launch(
        {"--render", "o.wav", "--tone-log", "loop.log", "--loop", "--keys", esc, "song.txt"}));
    ASSERT_TRUE(looped.finished);
    EXPECT_EQ(looped.exitCode, 0);
    const std::string log = readFile(dir_ / "loop.log");
    const std::vector<std::string> notes = events(log, "note");
    EXPECT_EQ(events(log, "reset").size(), 4U) << log;  // two runs, each begun and ended
    ASSERT_GT(notes.size(), pass.size());
    EXPECT_LT(notes.size(), 2 * pass.size());
    EXPECT_TRUE(std::equal(pass.begin(), pass.end(), notes.begin()));
    // The second pass begins as the first did.
    EXPECT_TRUE(std::equal(notes.begin() + static_cast<std::ptrdiff_t>(pass.size()), notes.end(),
                           pass.begin()));
}

TEST_F(LivingWith, EveryOutputFileIsCheckedAtTheStart) {
    writeFile(dir_ / "song.txt", "AB\r\n");
    struct Case {
        std::vector<std::string> options;
        const char* named;  // what the one line names
    };
    // clang-format off
    const Case cases[] = {
        {{"--printer", "/nonexistent/p.txt"},                        "'/nonexistent/p.txt'"},
        {{"--window", "--window-snapshot", "/nonexistent/x.png"},   "'/nonexistent/x.png'"},
        {{"--window", "--window-snapshot", "x.jpg"},                "'x.jpg'"},
        {{"--screen-dump", "/nonexistent/d.txt"},                   "'/nonexistent/d.txt'"},
        {{"--tone-log", "/nonexistent/t.log"},                      "'/nonexistent/t.log'"},
        {{"--printer", "."},                                        "'.'"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"--sound", "off", "song.txt"});
        const Ending ending = runToEnd(launch(arguments));
        ASSERT_TRUE(ending.finished);
        EXPECT_EQ(ending.exitCode, 2);
        EXPECT_NE(ending.standardError.find(c.named), std::string::npos) << ending.standardError;
        EXPECT_EQ(std::count(ending.standardError.begin(), ending.standardError.end(), '\n'), 1);
        EXPECT_EQ(ending.standardOutput, "") << "it played";
    }
    EXPECT_FALSE(fs::exists(dir_ / "x.jpg"));
}

// In a terminal, with the shell's job control.
class LivingWithInTerminal : public rumo::testing::TmuxPaneTest {
  protected:
    void SetUp() override {
        if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
        if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        if (!haveCommand("bash")) GTEST_SKIP() << "bash is not installed";
        std::string text;
        for (int i = 0; i < 200; ++i) text += "ABCDEFGHIJKLMNOPQRST\r\n";
        writeFile(dir_ / "long.txt", text);
    }
    std::size_t logSize() { return readFile(dir_ / "t.log").size(); }
    bool logGrows() {
        const std::size_t before = logSize();
        return waitFor([&] { return logSize() > before; });
    }
    // The shell answers a command typed at its prompt.
    void expectPromptAnswers(const std::string& word) {
        typeLine("echo " + word + "-$((6 * 7))");
        EXPECT_TRUE(showing(word + "-42")) << screen();
    }
    ScratchDirectory dir_;
};

TEST_F(LivingWithInTerminal, InTheBackgroundItPlaysOnFgTakesTheTerminalAndKillEndsItInOrder) {
    std::optional<PrivateSoundServer> server;
    std::string environment;
    std::string sound = "silent";
    if (haveCommand("pulseaudio") && haveCommand("pactl") && haveCommand("parec")) {
        server.emplace(dir_ / "runtime");
        if (server->ready()) {
            sound = "device";
            for (const std::string& setting : server->clientEnvironment()) {
                environment += " " + setting;
            }
            writeFile(dir_ / "tsan.supp", "race:libpulsecommon\nrace:libpulse.so\nrace:libSDL2\n");
            environment += " TSAN_OPTIONS=suppressions=" + (dir_ / "tsan.supp").string();
            ASSERT_TRUE(server->startRecording(dir_ / "sound.raw"));
        }
    }
    startShell(dir_.path());
    typeLine("stty -g >pre");
    ASSERT_TRUE(waitFor([&] { return !readFile(dir_ / "pre").empty(); }));
    typeLine("env" + environment + " '" + binaryPath() + "' --sound " + sound +
             " --tone-log t.log long.txt &");
    ASSERT_TRUE(waitFor([&] { return !events(readFile(dir_ / "t.log"), "note").empty(); }))
        << "it does not play in the background\n"
        << screen();
    ASSERT_TRUE(logGrows()) << screen();
    // The prompt is the user's: the program drew nothing and left the mode alone.
    expectPromptAnswers("background");
    EXPECT_EQ(screen().find("ABCDEFGH"), std::string::npos) << screen();
    typeLine("stty -g >during");
    ASSERT_TRUE(waitFor([&] { return !readFile(dir_ / "during").empty(); }));
    EXPECT_EQ(readFile(dir_ / "during"), readFile(dir_ / "pre"));
    if (server && server->ready()) {
        // What the sound server received lately is not silence.
        const std::size_t recorded = readFile(dir_ / "sound.raw").size();
        ASSERT_TRUE(
            waitFor([&] { return readFile(dir_ / "sound.raw").size() > recorded + 48000; }));
        const std::string raw = readFile(dir_ / "sound.raw");
        const std::string lately = raw.substr(raw.size() - 48000);
        EXPECT_NE(lately.find_first_not_of('\0'), std::string::npos) << "silence in the background";
    }

    // fg: the screen is drawn, the play goes on.
    typeLine("fg");
    ASSERT_TRUE(waitFor([&] { return screen().rfind("LONG.TXT ", 0) == 0; })) << screen();
    EXPECT_TRUE(showing("ABCDEFGHIJKLMNOPQRST")) << screen();
    EXPECT_TRUE(logGrows());
    // CTRL+Z, then bg: it plays on in the background again.
    sendKeys("C-z");
    ASSERT_TRUE(showing("Stopped")) << screen();
    typeLine("bg");
    ASSERT_TRUE(logGrows()) << "it does not play on after bg\n" << screen();
    expectPromptAnswers("again");

    typeLine("kill %1; wait %1; echo \"rc=$?\"; stty -g >post");
    ASSERT_TRUE(showing("rc=143")) << screen();
    ASSERT_TRUE(waitFor([&] { return !readFile(dir_ / "post").empty(); }));
    EXPECT_EQ(readFile(dir_ / "post"), readFile(dir_ / "pre"));
    EXPECT_TRUE(readFile(dir_ / "t.log").ends_with(" reset\n"));
}

TEST_F(LivingWithInTerminal, ATerminalGoneWithoutItsHangUpSignalEndsThePlayInOrder) {
    // setsid: the terminal is not the program's controlling one, so its end sends no SIGHUP,
    // and every write to it fails.
    if (!haveCommand("setsid")) GTEST_SKIP() << "setsid is not installed";
    startShell(dir_.path());
    typeLine("setsid sh -c \"'" + binaryPath() +
             "' --sound silent --tone-log t.log long.txt; echo \\$? >rc\" &");
    ASSERT_TRUE(showing("ABCDEFGHIJ")) << screen();
    ASSERT_TRUE(logGrows());
    tmux("kill-session");
    ASSERT_TRUE(waitFor([&] { return !readFile(dir_ / "rc").empty(); }, 10000ms))
        << "still playing to a terminal that is gone";
    EXPECT_EQ(readFile(dir_ / "rc"), "129\n");
    EXPECT_TRUE(readFile(dir_ / "t.log").ends_with(" reset\n"));
}

TEST_F(LivingWithInTerminal, TheReportsLineFollowsTheKeyPromptBelowTheScreensReport) {
    startInPane(dir_.path(), "'" + binaryPath() + "' --sound silent nosuch");
    ASSERT_TRUE(showing("何かキーを押してください")) << screen();
    EXPECT_EQ(screen().find("rumo: NOSUCH.TXT"), std::string::npos) << "before the key";
    waitFor(
        [&] {
            sendKeys("Enter");
            return waitFor([&] { return ended(); }, 500ms);
        },
        5000ms);
    expectRestored("1");
    const std::string shown = screen();
    const std::size_t report = shown.find("ファイルが見つかりません(ERR=53)");
    const std::size_t line = shown.find("rumo: NOSUCH.TXT: file not found (error 53)");
    ASSERT_NE(report, std::string::npos) << shown;
    ASSERT_NE(line, std::string::npos) << shown;
    EXPECT_LT(report, line);
    EXPECT_LT(line, shown.find(kShellMark));
}

}  // namespace
}  // namespace rumo::e2e
