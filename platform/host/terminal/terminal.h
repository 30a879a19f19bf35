#pragma once
// The host terminal the program runs in: its mode (raw while the program reads keys, exactly
// as before afterwards), its size, and the one place that writes to it. The restore paths for
// signals are async-signal-safe: they only use write and tcsetattr on data prepared earlier.

#include <termios.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rumo::platform {

// The mode the program gives the terminal while it has it.
enum class TerminalMode { Untouched, Quiet, Raw };

struct TerminalSize {
    int rows = 25;
    int columns = 80;
};

class Terminal {
  public:
    Terminal(int inputFd = 0, int outputFd = 1);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool inputIsTerminal() const { return inputIsTerminal_; }
    bool outputIsTerminal() const { return outputIsTerminal_; }
    int inputFd() const { return inputFd_; }

    // Keys one by one, unprocessed: no line editing, echo, signal keys or flow control.
    // The mode found at the first call is what restoreMode gives back.
    void enterRawMode();
    // For a program that draws its screen but reads no keys: only the echo is off, so that
    // what is typed meanwhile does not land on the screen; CTRL+C and CTRL+Z keep their
    // signals, and what was typed waits for the shell.
    void enterQuietMode();
    void restoreMode();

    TerminalSize size() const;

    // Writes all bytes to the terminal (one write unless the kernel takes less).
    void write(std::string_view bytes);

    // Runs once, on the thread that wrote, when the terminal can no longer be written (it
    // went away: its window closed, its connection dropped), also where no hang-up signal
    // tells of it; nothing more is written to it afterwards.
    void setGoneAction(std::function<void()> action) { goneAction_ = std::move(action); }

    // What the screen sends to leave the terminal tidy (attributes reset, cursor shown, on a
    // fresh line below the program's screen); the screen keeps it current. Empty while the
    // program's screen is not shown.
    void setLeaveSequence(std::string_view bytes);
    // Brings the terminal back as the user had it: the leave sequence, then the saved mode.
    // Safe inside a signal handler and from any thread.
    void restoreForSignal() noexcept;

    // The window's title while the program runs (UTF-8; control characters are left out).
    // The user's own title is saved on the terminal's title stack at the first call and given
    // back by every way of handing the terminal back. Nothing is sent unless standard output
    // is a terminal.
    void setTitle(std::string_view utf8);

    // Hands the terminal back for a stop of the process (CTRL+Z): the leave sequence, the
    // user's title and mode. Until resume() nothing written reaches the terminal, so that a
    // frame drawn meanwhile cannot land on the shell's screen. False after leave().
    bool suspend();
    // After the process was continued, or brought to the foreground: raw mode (when the
    // program reads keys) and the title, unless the terminal was left meanwhile. The screen
    // must be drawn afresh.
    void resume(TerminalMode mode);

    // Messages for the user that would disturb the program's screen wait until the end.
    void addNotice(std::string text);
    // Restores the terminal and prints the waiting notices on standard error. Nothing after
    // it takes the terminal again.
    void leave();

  private:
    void changeMode(TerminalMode mode);
    // Sends the pop of the title stack when a title was pushed. Async-signal-safe.
    void giveBackTitle() noexcept;
    // Writes under writeMutex_; false when the terminal has gone (then noted in gone_).
    bool send(std::string_view bytes);
    void tellGone();

    int inputFd_;
    int outputFd_;
    bool inputIsTerminal_ = false;
    bool outputIsTerminal_ = false;
    std::atomic<bool> modeSaved_{false};
    std::atomic<bool> modeChanged_{false};
    termios savedMode_{};
    std::mutex writeMutex_;
    // The leave sequence lives in fixed storage so that a signal handler can send it.
    static constexpr std::size_t kLeaveCapacity = 64;
    char leaveBytes_[kLeaveCapacity] = {};
    std::atomic<std::size_t> leaveSize_{0};
    std::atomic<bool> titlePushed_{false};
    std::string title_;       // under writeMutex_
    bool suspended_ = false;  // under writeMutex_
    bool left_ = false;       // under writeMutex_
    bool gone_ = false;       // under writeMutex_
    std::function<void()> goneAction_;
    std::atomic<bool> goneTold_{false};
    std::mutex noticeMutex_;
    std::vector<std::string> notices_;
};

}  // namespace rumo::platform
