/*
 * Writes to the host terminal and switches its mode, keeping what is needed to hand it back as the
 * user had it. Output, titles and the leave sequence go through writeMutex_, whose flags
 * suspended_, left_ and gone_ decide whether bytes still reach the terminal. The state needed for
 * restoring sits in atomics and fixed storage, so restoreForSignal can work without the lock.
 * Suspend, leave and the signal path each claim that state by an atomic exchange, so what one has
 * given back the others do not send again.
 */
#include "platform/host/terminal/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rumo::platform {
namespace {

// 0, or the errno of the write that failed.
int writeAll(int fd, const char* bytes, std::size_t size) noexcept {
    // The kernel may take fewer bytes than offered: of 100 with 60 taken, the next round offers
    // the remaining 40.
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// The errors of a write to a terminal that has gone: hung up (EIO), or its device removed.
bool meansGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// The xterm title stack: the user's title saved, and given back.
constexpr char kPushTitle[] = "\x1b[22;0t";
constexpr char kPopTitle[] = "\x1b[23;0t";

}  // namespace

Terminal::Terminal(int inputFd, int outputFd)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      inputIsTerminal_(isatty(inputFd) == 1),
      outputIsTerminal_(isatty(outputFd) == 1) {}

Terminal::~Terminal() {
    // After an explicit leave() the sequence, title, mode and notices are already used up, so this
    // call repeats none of them.
    leave();
}

void Terminal::enterRawMode() {
    changeMode(TerminalMode::Raw);
}

void Terminal::enterQuietMode() {
    changeMode(TerminalMode::Quiet);
}

void Terminal::changeMode(TerminalMode mode) {
    if (!inputIsTerminal_ || mode == TerminalMode::Untouched) return;
    // Saved once only: a later change from Quiet to Raw must not record the quiet mode as the
    // user's.
    if (!modeSaved_.load()) {
        if (tcgetattr(inputFd_, &savedMode_) != 0) return;
        modeSaved_.store(true);
    }
    // Each mode starts from the saved one, so the flags of an earlier mode do not add up.
    termios changed = savedMode_;
    if (mode == TerminalMode::Raw) {
        changed.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        // Without ICRNL the Enter key arrives as byte 13 instead of 10.
        changed.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
        // A read waits for at least one byte and has no timer of its own.
        changed.c_cc[VMIN] = 1;
        changed.c_cc[VTIME] = 0;
    } else {
        changed.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    }
    if (tcsetattr(inputFd_, TCSANOW, &changed) == 0) modeChanged_.store(true);
}

void Terminal::restoreMode() {
    // The exchange lets one caller restore; a second finds false until the mode is changed again.
    if (modeSaved_.load() && modeChanged_.exchange(false)) {
        tcsetattr(inputFd_, TCSANOW, &savedMode_);
    }
}

TerminalSize Terminal::size() const {
    winsize window{};
    if (ioctl(outputFd_, TIOCGWINSZ, &window) != 0 || window.ws_row == 0 || window.ws_col == 0) {
        return TerminalSize{};
    }
    return TerminalSize{window.ws_row, window.ws_col};
}

bool Terminal::send(std::string_view bytes) {
    if (gone_) return false;
    // Other errors leave gone_ unset, so later writes are still tried.
    if (meansGone(writeAll(outputFd_, bytes.data(), bytes.size()))) gone_ = true;
    return !gone_;
}

void Terminal::tellGone() {
    if (goneAction_ && !goneTold_.exchange(true)) goneAction_();
}

void Terminal::write(std::string_view bytes) {
    if (bytes.empty()) return;
    bool sent = true;
    {
        std::lock_guard lock(writeMutex_);
        if (suspended_) return;
        sent = send(bytes);
    }
    // Told after the lock is released: an action that writes to this terminal would otherwise
    // block on writeMutex_.
    if (!sent) tellGone();
}

void Terminal::setTitle(std::string_view utf8) {
    if (!outputIsTerminal_) return;
    std::string title;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // An ESC in the title could end the title sequence early. Bytes from 0x80 up pass, which
        // keeps UTF-8 characters whole.
        if (byte >= 0x20 && byte != 0x7F) title += c;
    }
    bool sent = true;
    {
        std::lock_guard lock(writeMutex_);
        if (left_ || title == title_) return;
        // Kept even while suspended, so that resume() can send it.
        title_ = std::move(title);
        if (suspended_) return;
        std::string out;
        if (!titlePushed_.exchange(true)) out = kPushTitle;
        out += "\x1b]2;" + title_ + "\x1b\\";
        sent = send(out);
    }
    if (!sent) tellGone();
}

void Terminal::giveBackTitle() noexcept {
    // The size leaves out the array's closing null byte.
    if (titlePushed_.exchange(false)) writeAll(outputFd_, kPopTitle, sizeof kPopTitle - 1);
}

bool Terminal::suspend() {
    std::lock_guard lock(writeMutex_);
    if (left_ || suspended_) return false;
    suspended_ = true;
    const std::size_t size = leaveSize_.exchange(0);
    if (size > 0) writeAll(outputFd_, leaveBytes_, size);
    giveBackTitle();
    restoreMode();
    return true;
}

void Terminal::resume(TerminalMode mode) {
    std::lock_guard lock(writeMutex_);
    suspended_ = false;
    if (left_) return;
    changeMode(mode);
    if (!title_.empty() && !titlePushed_.exchange(true)) {
        const std::string out = kPushTitle + ("\x1b]2;" + title_ + "\x1b\\");
        writeAll(outputFd_, out.data(), out.size());
    }
}

void Terminal::setLeaveSequence(std::string_view bytes) {
    // While the terminal is handed back (a stop, play in the background) there is nothing of
    // the program's on it to leave; the frame drawn at its resume sets the sequence again.
    std::lock_guard lock(writeMutex_);
    if (suspended_ || left_) return;
    // At most 64 bytes are kept; of a longer sequence the end is cut off.
    const std::size_t size = std::min(bytes.size(), kLeaveCapacity);
    // A handler reading meanwhile sees either no sequence or the complete new one.
    leaveSize_.store(0);
    std::memcpy(leaveBytes_, bytes.data(), size);
    leaveSize_.store(size);
}

void Terminal::restoreForSignal() noexcept {
    // No lock here: the interrupted thread may hold writeMutex_, and waiting for it would never
    // end.
    const std::size_t size = leaveSize_.exchange(0);
    if (size > 0) writeAll(outputFd_, leaveBytes_, size);
    giveBackTitle();
    if (modeSaved_.load() && modeChanged_.exchange(false)) {
        tcsetattr(inputFd_, TCSANOW, &savedMode_);
    }
}

void Terminal::addNotice(std::string text) {
    std::lock_guard lock(noticeMutex_);
    notices_.push_back(std::move(text));
}

void Terminal::leave() {
    {
        std::lock_guard lock(writeMutex_);
        // From here on setTitle, setLeaveSequence, suspend and resume leave the terminal alone.
        left_ = true;
        // A suspended terminal was handed back already; the user's shell has it now.
        const std::size_t size = leaveSize_.exchange(0);
        if (size > 0 && !suspended_) writeAll(outputFd_, leaveBytes_, size);
        giveBackTitle();
        restoreMode();
    }
    // Printed last, so the notices land below the program's screen in the user's own mode.
    std::lock_guard lock(noticeMutex_);
    for (const std::string& notice : notices_)
        writeAll(STDERR_FILENO, notice.data(), notice.size());
    notices_.clear();
}

}  // namespace rumo::platform
