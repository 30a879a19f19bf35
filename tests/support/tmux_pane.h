#pragma once
// A program as a person meets it in a terminal: it runs in a fresh 80 x 25 pane of a private
// tmux server, under a plain shell that records the terminal's mode before and after it and
// its exit status, and then prints a line of its own, so that a missing restore or a shell
// left mid-line shows.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/shell.h"

namespace rumo::testing {

class TmuxPaneTest : public ::testing::Test {
  protected:
    // What the shell prints after the program has ended and its mode is recorded.
    static constexpr const char* kShellMark = "AFTER";

    static bool tmuxInstalled() { return !shell("command -v tmux 2>/dev/null").empty(); }

    void TearDown() override { stopServer(); }

    // Runs `command` (shell words, quoted as needed) in a new pane, in `directory`, which then
    // holds the files pre, post (the modes), rc (the exit status) and pid (the program's).
    void startInPane(const std::filesystem::path& directory, const std::string& command) {
        stopServer();
        // A server of its own for every run: one that was just killed may still be going.
        server_ = "rumo-pane-" + std::to_string(getpid()) + "-" + std::to_string(++runs_);
        directory_ = directory;
        const std::string d = directory.string();
        writeFile(directory / "run.sh", "cd '" + d + "'\nstty -g >pre\n" +
                                            "sh -c 'echo $$ >pid; exec \"$0\" \"$@\"' " + command +
                                            "\necho $? >rc\nstty -g >post\nprintf '" + kShellMark +
                                            "\\n'\nexec cat\n");
        tmux("-f /dev/null new-session -d -x 80 -y 25 \"sh '" + d + "/run.sh'\" \\; " +
             "set -s escape-time 10");
        started_ = true;
        // The file exists a moment before its line is written.
        ASSERT_TRUE(waitFor([&] {
            return readFile(directory_ / "pid").find('\n') != std::string::npos;
        })) << screen();
    }

    // What the interactive shell of startShell shows as its prompt (a blank follows it).
    static constexpr const char* kPrompt = "READY$";

    // An interactive shell with job control (for CTRL+Z and fg) in a new pane, in `directory`,
    // without the user's start-up files; returns once it shows its prompt.
    void startShell(const std::filesystem::path& directory) {
        stopServer();
        server_ = "rumo-pane-" + std::to_string(getpid()) + "-" + std::to_string(++runs_);
        directory_ = directory;
        tmux("-f /dev/null new-session -d -x 80 -y 25 -c '" + directory.string() +
             "' \"env HISTFILE=/dev/null PS1='" + kPrompt + " ' bash --norc --noprofile -i\" \\; " +
             "set -s escape-time 10");
        started_ = true;
        ASSERT_TRUE(waitFor([&] { return screen().find(kPrompt) != std::string::npos; }))
            << screen();
    }
    // Types a command line into the pane's shell.
    void typeLine(const std::string& text) {
        std::string quoted;
        for (char c : text) {
            if (c == '\'') {
                quoted += "'\\''";
            } else {
                quoted += c;
            }
        }
        tmux("send-keys -l '" + quoted + "' \\; send-keys Enter");
    }
    std::string paneTitle() { return tmux("display -p '#{pane_title}'"); }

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
        return std::filesystem::file_size(directory_ / "post", notYet) > 0 && !notYet;
    }
    pid_t programPid() {
        return static_cast<pid_t>(std::atoi(readFile(directory_ / "pid").c_str()));
    }

    // The program is gone with this exit status and the terminal is as the shell had it.
    void expectRestored(const std::string& exitStatus) {
        using namespace std::chrono_literals;
        ASSERT_TRUE(waitFor([&] { return ended(); }, 10000ms)) << screen();
        EXPECT_EQ(readFile(directory_ / "rc"), exitStatus + "\n");
        EXPECT_EQ(readFile(directory_ / "pre"), readFile(directory_ / "post"));
        ASSERT_TRUE(showing(kShellMark)) << screen();
        EXPECT_EQ(tmux("display -p '#{cursor_flag}'"), "1\n");
    }

  private:
    void stopServer() {
        if (started_) tmux("kill-server");
        started_ = false;
    }

    std::filesystem::path directory_;
    std::string server_;
    bool started_ = false;
    static inline int runs_ = 0;
};

}  // namespace rumo::testing
