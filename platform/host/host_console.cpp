/*
 * Connects the program's console calls to the host's terminal, screen, keyboard, standard streams
 * and printer file. writeDirect picks the way out for each byte, while keys come from keyboard_. A
 * thread that waits for a key sleeps on the counter inputSignals_, which notifyInput raises;
 * whoever changes what such a wait depends on must do so first and notify afterwards.
 */
#include "platform/host/host_console.h"

#include <unistd.h>

#include <cerrno>

#include "platform/char_codes.h"

namespace rumo::platform {
namespace {

// A write may take only part of the bytes, so the rest is offered again until nothing is left; a
// signal that interrupts it is no failure.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

HostConsole::HostConsole(Terminal& terminal, ScreenMemory& screen, ScreenPresenter& presenter,
                         std::function<bool()> messagesOnScreen, KeyboardBios& keyboard,
                         std::string printerPath)
    : terminal_(terminal),
      presenter_(presenter),
      messagesOnScreen_(std::move(messagesOnScreen)),
      driver_(screen, [&screen] { screen.ringBell(); }),
      keyboard_(keyboard),
      printerPath_(std::move(printerPath)),
      inputIsConsole_(isatty(STDIN_FILENO) == 1),
      outputIsConsole_(isatty(STDOUT_FILENO) == 1) {}

HostConsole::~HostConsole() {
    if (printer_ != nullptr) std::fclose(printer_);
}

void HostConsole::writeDirect(std::uint8_t byte) {
    // The order of the tests matters: redirected output gets escape sequences as well, and only on
    // a console does the driver take them out before a byte is drawn or written as text.
    if (!outputIsConsole_) {
        (void)writeStandardOutput({&byte, 1});
    } else if (driver_.takeEscape(byte)) {
        return;
    } else if (messagesOnScreen_()) {
        driver_.draw(byte);
        presenter_.present();
    } else if (const std::string text = terminalText_.convert(byte); !text.empty()) {
        terminal_.write(text);
    }
}

std::optional<std::uint8_t> HostConsole::readDirect() {
    presenter_.present();
    return keyboard_.readByte();
}

std::uint8_t HostConsole::readWaiting() {
    for (;;) {
        presenter_.present();
        // The count is taken before the keyboard is looked at. If it is 7 here and a key arrives
        // after the look, it becomes 8 and wait(7) returns at once; taken later, that key could be
        // slept through.
        const std::uint32_t seen = inputSignals_.load();
        if (auto byte = keyboard_.readByte()) return *byte;
        if (waitsCancelled_.load() || noKeys_ || keysAway_.load()) {
            return char_code::kCarriageReturn;
        }
        inputSignals_.wait(seen);
    }
}

void HostConsole::setStandardInputIsDocument(bool keysFromTerminal) {
    inputIsDocument_ = true;
    inputIsConsole_ = true;
    // This overwrites an earlier setNoKeys, so with keysFromTerminal true the keys count again.
    noKeys_ = !keysFromTerminal;
}

void HostConsole::setNoKeys() {
    inputIsConsole_ = true;
    noKeys_ = true;
}

void HostConsole::setKeysAway(bool away) {
    keysAway_.store(away);
    notifyInput();
}

void HostConsole::useWindowAsConsole() {
    inputIsConsole_ = true;
    outputIsConsole_ = true;
}

void HostConsole::flushKeyboard() {
    keyboard_.flush();
}

void HostConsole::notifyInput() {
    inputSignals_.fetch_add(1);
    inputSignals_.notify_all();
}

void HostConsole::cancelWaits() {
    // Nothing here clears the flag: from now on each readWaiting returns at once, though a key
    // already in the keyboard is still handed out first.
    waitsCancelled_.store(true);
    notifyInput();
}

bool HostConsole::writeStandardOutput(std::span<const std::uint8_t> bytes) {
    if (outputEncoding_ == OutputEncoding::ShiftJis) {
        return writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
    }
    std::string text;
    // The converter is a member, so what it holds from one byte is kept for the next call.
    for (std::uint8_t byte : bytes) text += plainText_.convert(byte);
    return writeAll(STDOUT_FILENO, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::optional<std::uint8_t> HostConsole::readStandardInput() {
    if (inputIsDocument_) return std::nullopt;
    // Equal positions mean that the buffer is used up, which also holds before the first read (0
    // and 0).
    if (inputPosition_ == inputBuffer_.size()) {
        if (inputEnded_) return std::nullopt;
        inputBuffer_.resize(4096);
        inputPosition_ = 0;
        ssize_t count = 0;
        do {
            count = ::read(STDIN_FILENO, inputBuffer_.data(), inputBuffer_.size());
        } while (count < 0 && errno == EINTR);
        inputBuffer_.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        if (count <= 0) {
            // An error counts as the end too, and after either one descriptor 0 is not read again.
            inputEnded_ = true;
            return std::nullopt;
        }
    }
    return inputBuffer_[inputPosition_++];
}

void HostConsole::writePrinter(std::span<const std::uint8_t> bytes) {
    // The file is opened by the first output, so an existing one is emptied only when something is
    // printed. After a failed open printerNoticed_ stops further attempts and the second notice
    // below.
    if (printer_ == nullptr && !printerPath_.empty() && !printerNoticed_) {
        printer_ = std::fopen(printerPath_.c_str(), "wb");
        if (printer_ == nullptr) {
            printerNoticed_ = true;
            terminal_.addNotice("rumo: the printer file " + printerPath_ +
                                " could not be opened; the printer echo was discarded.\n");
        }
    }
    if (printer_ != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), printer_);
        std::fflush(printer_);
        return;
    }
    if (!printerNoticed_) {
        printerNoticed_ = true;
        terminal_.addNotice("rumo: the printer echo was discarded (no printer file was given).\n");
    }
}

}  // namespace rumo::platform
