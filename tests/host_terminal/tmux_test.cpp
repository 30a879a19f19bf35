// The terminal as a user meets it: the demo program runs in a private tmux server, under a
// shell that records the terminal's mode before and after it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;

using rumo::testing::readFile;
using rumo::testing::shell;


class TmuxDemo : public ::testing::Test {
  protected:
    void SetUp() override {
        if (shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        dir_ = fs::temp_directory_path() /
               ("rumo-tmux-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        server_ = "rumo-test-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string d = dir_.string();
        const std::string shell = "cd " + d + " && stty -g >pre; " + TERMINAL_DEMO +
                                  " pid; echo $? >rc; stty -g >post; exec cat";
        tmux("-f /dev/null new-session -d -x 80 -y 25 \"sh -c '" + shell + "'\"");
        tmux("set -s escape-time 10");
        ASSERT_TRUE(waitFor([&] {
            return screen().find("RUMO TERMINAL DEMO") != std::string::npos;
        })) << screen();
        // The file exists a moment before its line is written.
        ASSERT_TRUE(waitFor([&] { return readFile(dir_ / "pid").find('\n') != std::string::npos; }));
    }
    void TearDown() override {
        if (!server_.empty()) tmux("kill-server");
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    std::string tmux(const std::string& arguments) {
        return shell("tmux -L " + server_ + " " + arguments + " 2>&1");
    }
    std::string screen() { return tmux("capture-pane -p"); }
    std::string screenWithColours() { return tmux("capture-pane -p -e"); }
    std::string pid() { return readFile(dir_ / "pid"); }

    template <typename Condition>
    bool waitFor(Condition condition) {
        for (int i = 0; i < 100; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void expectEndedCleanly() {
        // The shell creates the file a moment before it writes the line.
        ASSERT_TRUE(waitFor([&] { return readFile(dir_ / "post").find('\n') != std::string::npos; }))
            << screen();
        EXPECT_EQ(readFile(dir_ / "rc"), "0\n");
        EXPECT_EQ(readFile(dir_ / "pre"), readFile(dir_ / "post"));
        EXPECT_EQ(tmux("display -p '#{cursor_flag}'"), "1\n");
    }

    fs::path dir_;
    std::string server_;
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

TEST_F(TmuxDemo, InterruptActsAsTheStopKey) {
    shell("kill -INT " + pid());
    expectEndedCleanly();
    EXPECT_NE(screen().find("STOP"), std::string::npos);
}

}  // namespace
