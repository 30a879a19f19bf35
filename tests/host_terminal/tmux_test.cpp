// The terminal as a user meets it: the demo program in a tmux pane.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/shell.h"
#include "tests/support/tmux_pane.h"

namespace {

namespace fs = std::filesystem;

using rumo::testing::readFile;
using rumo::testing::shell;
using rumo::testing::waitFor;

class TmuxDemo : public rumo::testing::TmuxPaneTest {
  protected:
    void SetUp() override {
        if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        dir_ = fs::temp_directory_path() /
               ("rumo-tmux-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // The demo writes the file "ready" once its screen is up and its signals are caught.
        startInPane(dir_, std::string("'") + TERMINAL_DEMO + "' ready");
        ASSERT_TRUE(waitFor([&] {
            return screen().find("RUMO TERMINAL DEMO") != std::string::npos;
        })) << screen();
        // The file exists a moment before its line is written.
        ASSERT_TRUE(
            waitFor([&] { return readFile(dir_ / "ready").find('\n') != std::string::npos; }));
    }
    void TearDown() override {
        TmuxPaneTest::TearDown();
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    std::string pid() { return std::to_string(programPid()); }
    void expectEndedCleanly() { expectRestored("0"); }

    fs::path dir_;
};

TEST_F(TmuxDemo, ShowsTheScreenAndTakesKeys) {
    const std::string coloured = screenWithColours();
    // The banner in cyan reversed, the text in white, the double-width character in place.
    EXPECT_NE(coloured.find("\x1b[7m\x1b[36mRUMO TERMINAL DEMO\x1b[0m\x1b[37m"), std::string::npos)
        << coloured;
    EXPECT_NE(screen().find("white text あ"), std::string::npos) << screen();

    tmux("send-keys Up Down C-c");
    EXPECT_TRUE(waitFor([&] { return screen().find("UP DOWN BREAK") != std::string::npos; }))
        << screen();
    tmux("send-keys Escape");
    EXPECT_TRUE(waitFor([&] { return screen().find("BREAK ESC") != std::string::npos; }))
        << screen();
    expectEndedCleanly();
    // The demo's screen stays readable, the shell below it on a fresh line.
    EXPECT_NE(screen().find("RUMO TERMINAL DEMO"), std::string::npos);
}

TEST_F(TmuxDemo, RestoresTheTerminalAfterSignals) {
    // Each signal ends a fresh run; SetUp started the first.
    shell("kill -TERM " + pid());
    expectEndedCleanly();
    EXPECT_NE(screen().find("END"), std::string::npos);
}

TEST_F(TmuxDemo, RestoresTheTerminalAfterHangUp) {
    shell("kill -HUP " + pid());
    expectEndedCleanly();
}

TEST_F(TmuxDemo, RestoresTheTerminalWhenTheProgramThrows) {
    tmux("send-keys x");
    expectRestored("3");
    EXPECT_NE(screen().find("the demo's program failed"), std::string::npos) << screen();
}

TEST_F(TmuxDemo, InterruptActsAsTheStopKey) {
    shell("kill -INT " + pid());
    expectEndedCleanly();
    EXPECT_NE(screen().find("STOP"), std::string::npos);
}

}  // namespace
