#pragma once
// A program as a person meets it in a terminal: it runs in a fresh 80 x 25 pane of a private
// tmux server, under a plain shell that records the terminal's mode before and after it and
// its exit status, and then prints a line of its own, so that a missing restore or a shell
// left mid-line shows. The pane is set up by scripts/tmux-pane, which the benchmarks use too.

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
    // `pipe`, when not empty, is a shell command that takes the program's standard output.
    void startInPane(const std::filesystem::path& directory, const std::string& command,
                     const std::string& pipe = "") {
        stopServer();
        directory_ = directory;
        const std::string started = pane(
            "start " + (pipe.empty() ? "" : "--pipe " + shellQuoted(pipe) + " ") +
            shellQuoted(directory.string()) + " " + shellQuoted(command) + " 2>&1 && echo started");
        started_ = true;
        ASSERT_TRUE(started.ends_with("started\n")) << started << screen();
    }

    // What the interactive shell of startShell shows as its prompt (a blank follows it).
    static constexpr const char* kPrompt = "READY$";

    // An interactive shell with job control (for CTRL+Z and fg) in a new pane, in `directory`,
    // without the user's start-up files; returns once it shows its prompt.
    void startShell(const std::filesystem::path& directory) {
        stopServer();
        directory_ = directory;
        const std::string started =
            pane("start-shell " + shellQuoted(directory.string()) + " 2>&1 && echo started");
        started_ = true;
        ASSERT_TRUE(started.ends_with("started\n")) << started << screen();
    }
    // Types a command line into the pane's shell.
    void typeLine(const std::string& text) { paneCommand("type", shellQuoted(text)); }
    std::string paneTitle() { return tmux("display -p '#{pane_title}'"); }

    // A tmux command (its words as the shell takes them) on the pane's server.
    std::string tmux(const std::string& arguments) { return paneCommand("tmux", arguments); }
    std::string screen() { return paneCommand("capture", ""); }
    std::string screenWithColours() { return paneCommand("capture", "-e"); }
    void sendKeys(const std::string& keys) { paneCommand("keys", keys); }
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
        ASSERT_TRUE(waitFor([&] { return ended(); }, 10000ms)) << "still running\n" << screen();
        EXPECT_EQ(readFile(directory_ / "rc"), exitStatus + "\n");
        EXPECT_EQ(readFile(directory_ / "pre"), readFile(directory_ / "post"))
            << "the terminal's mode";
        ASSERT_TRUE(showing(kShellMark)) << screen();
        EXPECT_EQ(tmux("display -p '#{cursor_flag}'"), "1\n") << "the cursor is hidden";
    }

  private:
    static std::string pane(const std::string& arguments) {
        return shell(shellQuoted(std::string(RUMO_SOURCE_DIR) + "/scripts/tmux-pane") + " " +
                     arguments);
    }
    // A verb of scripts/tmux-pane on this test's pane, with its further words.
    std::string paneCommand(const std::string& verb, const std::string& words) {
        return pane(verb + " " + shellQuoted(directory_.string()) + " " + words + " 2>&1");
    }
    void stopServer() {
        if (started_) paneCommand("stop", "");
        started_ = false;
    }

    std::filesystem::path directory_;
    bool started_ = false;
};

}  // namespace rumo::testing
