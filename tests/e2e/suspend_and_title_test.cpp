// The program among the shell's jobs and in the terminal's title, as a person meets it in a
// terminal: CTRL+Z, kill -TSTP and fg, and the status shown in the pane's title.

#include <csignal>

#include "e2e_support.h"

namespace rumo::e2e {
namespace {

const char* const kFirstDocumentLine = "ルモ（rumo）へようこそ。";
const char* const kBannerStart = "RUMO.DOC ";

class Manners : public rumo::testing::TmuxPaneTest {
  protected:
    void SetUp() override {
        if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
        if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        if (!haveCommand("bash")) GTEST_SKIP() << "bash is not installed";
        startShell(dir_.path());
        // A title of the user's own, and the terminal's mode as the shell has it.
        typeLine("printf '\\033]2;before\\033\\\\'; stty -g >pre");
        ASSERT_TRUE(waitFor([&] { return paneTitle() == "before\n"; })) << paneTitle();
    }

    // Starts the program from the shell; `environment` is put before it as `env` takes it.
    void play(const std::string& options, const std::string& environment = "",
              const std::string& sound = "silent") {
        const std::string prefix = environment.empty() ? "" : "env " + environment + " ";
        typeLine(prefix + "'" + binaryPath() + "' --sound " + sound + " " + options);
        ASSERT_TRUE(showing(kFirstDocumentLine)) << screen();
    }

    // CTRL+Z, fg, kill -TSTP, fg, ESC: the terminal is the shell's at each stop, and the
    // play's tone log is the render's, every note once.
    void suspendTwice(const std::string& environment, const std::string& sound,
                      std::chrono::milliseconds hold);

    // The job is stopped and the shell has the terminal: its prompt below the program's
    // screen, the title and the mode as they were before.
    void expectStoppedWithTerminalBack(int stops) {
        ASSERT_TRUE(showing("Stopped")) << screen();
        ASSERT_TRUE(waitFor([&] { return paneTitle() == "before\n"; })) << paneTitle();
        const std::string shown = screen();
        EXPECT_EQ(shown.rfind(kBannerStart, 0), 0U) << "the program's screen is gone\n" << shown;
        EXPECT_GT(shown.rfind(kPrompt), shown.find(kFirstDocumentLine)) << shown;
        const std::string mode = "mode" + std::to_string(stops);
        typeLine("stty -g >" + mode);
        ASSERT_TRUE(waitFor([&] { return !readFile(dir_ / mode).empty(); })) << screen();
        EXPECT_EQ(readFile(dir_ / mode), readFile(dir_ / "pre"));
    }

    // fg: the program's screen is drawn again at the top and the play goes on.
    void continueInForeground(const std::string& logName) {
        const std::size_t logged = readFile(dir_ / logName).size();
        typeLine("fg");
        ASSERT_TRUE(waitFor([&] {
            return screen().rfind(kBannerStart, 0) == 0 &&
                   screen().find(kPrompt) == std::string::npos;
        })) << screen();
        EXPECT_TRUE(waitFor([&] { return readFile(dir_ / logName).size() > logged; }))
            << "the play did not go on after fg";
    }

    // The shell's prompt is the last thing on the screen.
    bool shellWaits() {
        const std::vector<std::string> rows = lines(screen());
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            if (!row->empty()) return *row == kPrompt;
        }
        return false;
    }

    // The program has ended: its exit status, the terminal's mode and the user's title.
    void expectEndedWithTerminalBack() {
        ASSERT_TRUE(waitFor([&] { return shellWaits(); })) << screen();
        typeLine("echo $? >rc; stty -g >post");
        ASSERT_TRUE(waitFor([&] { return !readFile(dir_ / "post").empty(); })) << screen();
        EXPECT_EQ(readFile(dir_ / "rc"), "0\n");
        EXPECT_EQ(readFile(dir_ / "post"), readFile(dir_ / "pre"));
        EXPECT_TRUE(waitFor([&] { return paneTitle() == "before\n"; })) << paneTitle();
    }

    // The log's note and gap events, in order.
    static std::vector<std::string> notesAndGaps(const std::string& log) {
        std::vector<std::string> events;
        for (const std::string& line : lines(log)) {
            if (line.find(" note ") != std::string::npos ||
                line.find(" gap ") != std::string::npos) {
                events.push_back(line);
            }
        }
        return events;
    }

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> result;
        std::stringstream in(text);
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

    ScratchDirectory dir_;
};

void Manners::suspendTwice(const std::string& environment, const std::string& sound,
                           std::chrono::milliseconds hold) {
    // The reference: the same document rendered offline, with its tone log.
    Launch render;
    render.arguments = {"--render", "ref.wav", "--tone-log", "ref.log"};
    render.directory = dir_.path();
    ASSERT_EQ(runToEnd(render).exitCode, 0);
    const std::vector<std::string> reference = notesAndGaps(readFile(dir_ / "ref.log"));

    play("--tone-log live.log", environment, sound);
    sendKeys("C-z");
    expectStoppedWithTerminalBack(1);
    // The clock stands still while the job is stopped.
    const std::string whileStopped = readFile(dir_ / "live.log");
    std::this_thread::sleep_for(hold);
    EXPECT_EQ(readFile(dir_ / "live.log"), whileStopped);
    typeLine("jobs -p >pid");
    ASSERT_TRUE(waitFor([&] { return readFile(dir_ / "pid").find('\n') != std::string::npos; }));
    continueInForeground("live.log");

    // A stop from outside the terminal is handled as CTRL+Z is.
    kill(static_cast<pid_t>(std::atoi(readFile(dir_ / "pid").c_str())), SIGTSTP);
    expectStoppedWithTerminalBack(2);
    continueInForeground("live.log");

    sendKeys("Escape");
    expectEndedWithTerminalBack();
    // Every note and gap is the render's, tick for tick: none was lost or played twice
    // across the stops.
    const std::vector<std::string> live = notesAndGaps(readFile(dir_ / "live.log"));
    ASSERT_GT(live.size(), 10U);
    ASSERT_LE(live.size(), reference.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
        ASSERT_EQ(live[i], reference[i]) << "event " << i;
    }
}

TEST_F(Manners, SuspendedTwiceThePlayGoesOnWithEveryNoteOnce) {
    suspendTwice("", "silent", 500ms);
}

TEST_F(Manners, SuspendedThroughASoundServer) {
    // The device stays open across the stops (its socket's path must stay short: the test's name is
    // in it).
    if (!haveCommand("pulseaudio") || !haveCommand("pactl")) {
        GTEST_SKIP() << "pulseaudio and pactl are not installed";
    }
    PrivateSoundServer server(dir_ / "runtime");
    if (!server.ready()) GTEST_SKIP() << "the private PulseAudio daemon did not start";
    writeFile(dir_ / "tsan.supp", "race:libpulsecommon\nrace:libpulse.so\nrace:libSDL2\n");
    std::string environment = "TSAN_OPTIONS=suppressions=" + (dir_ / "tsan.supp").string();
    for (const std::string& setting : server.clientEnvironment()) environment += " " + setting;
    // Stopped for longer than a device may fall quiet before it counts as gone.
    suspendTwice(environment, "device", 2500ms);
    // The device's quiet while stopped was not taken for its loss.
    EXPECT_EQ(screen().find("could not be opened"), std::string::npos) << screen();
}

TEST_F(Manners, TheTitleShowsTheDocumentTheTempoAndThePause) {
    play("");
    EXPECT_TRUE(waitFor([&] { return paneTitle() == "RUMO.DOC - tempo 120 - rumo\n"; }))
        << paneTitle();
    // Up typed just before CTRL+Z is taken once, after fg.
    sendKeys("Up C-z");
    expectStoppedWithTerminalBack(1);
    typeLine("fg");
    EXPECT_TRUE(waitFor([&] { return paneTitle() == "RUMO.DOC - tempo 125 - rumo\n"; }))
        << paneTitle();
    sendKeys("C-s");
    EXPECT_TRUE(waitFor([&] { return paneTitle() == "RUMO.DOC - tempo 125 - paused - rumo\n"; }))
        << paneTitle();
    // The key that ends the pause is used up; Down then counts.
    sendKeys("a");
    EXPECT_TRUE(waitFor([&] { return paneTitle() == "RUMO.DOC - tempo 125 - rumo\n"; }))
        << paneTitle();
    sendKeys("Down");
    EXPECT_TRUE(waitFor([&] { return paneTitle() == "RUMO.DOC - tempo 120 - rumo\n"; }))
        << paneTitle();
    sendKeys("Escape");
    expectEndedWithTerminalBack();
}

TEST_F(Manners, TheTitleSaysWhenNoSoundDeviceOpened) {
    play("", "SDL_AUDIODRIVER=nonexistent XDG_RUNTIME_DIR=" + (dir_ / "none").string(), "device");
    EXPECT_TRUE(waitFor([&] {
        return paneTitle() == "RUMO.DOC - tempo 120 - no sound device - rumo\n";
    })) << paneTitle();
    sendKeys("Escape");
    expectEndedWithTerminalBack();
}

TEST_F(Manners, NoTitleLeavesTheUsersTitleAlone) {
    play("--no-title");
    sendKeys("Up");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(paneTitle(), "before\n");
    sendKeys("Escape");
    expectEndedWithTerminalBack();
}

}  // namespace
}  // namespace rumo::e2e
