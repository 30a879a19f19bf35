#pragma once
// The host terminal the program runs in: its mode (raw while the program reads keys, exactly
// as before afterwards), its size, and the one place that writes to it. The restore paths for
// signals are async-signal-safe: they only use write and tcsetattr on data prepared earlier.

#include <termios.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rumo::platform {

struct TerminalSize {
    int rows = 25;
    int columns = 80;
};

class HostTerminal {
  public:
    HostTerminal(int inputFd = 0, int outputFd = 1);
    ~HostTerminal();
    HostTerminal(const HostTerminal&) = delete;
    HostTerminal& operator=(const HostTerminal&) = delete;

    bool inputIsTerminal() const { return inputIsTerminal_; }
    bool outputIsTerminal() const { return outputIsTerminal_; }
    int inputFd() const { return inputFd_; }

    // Keys one by one, unprocessed: no line editing, echo, signal keys or flow control.
    // The mode found at the first call is what restoreMode gives back.
    void enterRawMode();
    void restoreMode();

    TerminalSize size() const;

    // Writes all bytes to the terminal (one write unless the kernel takes less).
    void write(std::string_view bytes);

    // What the screen sends to leave the terminal tidy (attributes reset, cursor shown, on a
    // fresh line below the program's screen); the screen keeps it current. Empty while the
    // program's screen is not shown.
    void setLeaveSequence(std::string_view bytes);
    // Brings the terminal back as the user had it: the leave sequence, then the saved mode.
    // Safe inside a signal handler and from any thread.
    void restoreForSignal() noexcept;

    // Messages for the user that would disturb the program's screen wait until the end.
    void addNotice(std::string text);
    // Restores the terminal and prints the waiting notices on standard error.
    void leave();

  private:
    int inputFd_;
    int outputFd_;
    bool inputIsTerminal_ = false;
    bool outputIsTerminal_ = false;
    std::atomic<bool> modeSaved_{false};
    std::atomic<bool> rawActive_{false};
    termios savedMode_{};
    std::mutex writeMutex_;
    // The leave sequence lives in fixed storage so that a signal handler can send it.
    static constexpr std::size_t kLeaveCapacity = 64;
    char leaveBytes_[kLeaveCapacity] = {};
    std::atomic<std::size_t> leaveSize_{0};
    std::mutex noticeMutex_;
    std::vector<std::string> notices_;
};

}  // namespace rumo::platform
