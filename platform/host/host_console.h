#pragma once
// The operating system's console on the host. Messages (error reports, the key prompt,
// "*Break*") are Shift-JIS bytes: before the screen is taken over they go to the terminal as
// UTF-8; afterwards the console driver draws them into the screen at the display cursor, so
// that they stay readable after the end; with standard output redirected they go to it
// unchanged. Escape sequences are acted on, never shown. Keys come from the keyboard the
// input thread fills.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/common/console_driver.h"
#include "platform/common/keyboard_bios.h"
#include "platform/common/plain_text.h"
#include "platform/common/screen_memory.h"
#include "platform/dos.h"
#include "platform/host/host_seams.h"
#include "platform/host/terminal/terminal.h"
#include "platform/output_encoding.h"

namespace rumo::platform {

class HostConsole : public DosConsole {
  public:
    // presenter: what shows the screen before a key is read and after a message is drawn.
    // messagesOnScreen: whether the messages are drawn into the screen memory (a presenter
    // shows it) rather than written to the terminal as text.
    // printerPath: the file that receives the printer echo; empty discards it.
    HostConsole(Terminal& terminal, ScreenMemory& screen, ScreenPresenter& presenter,
                std::function<bool()> messagesOnScreen, KeyboardBios& keyboard,
                std::string printerPath = {});
    ~HostConsole() override;
    HostConsole(const HostConsole&) = delete;
    HostConsole& operator=(const HostConsole&) = delete;

    void writeDirect(std::uint8_t byte) override;
    std::optional<std::uint8_t> readDirect() override;
    std::uint8_t readWaiting() override;
    void flushKeyboard() override;
    bool standardInputIsConsole() override { return inputIsConsole_; }
    bool standardOutputIsConsole() override { return outputIsConsole_; }
    bool writeStandardOutput(std::span<const std::uint8_t> bytes) override;
    std::optional<std::uint8_t> readStandardInput() override;
    bool breakChecking() override { return breakChecking_; }
    void setBreakChecking(bool on) override { breakChecking_ = on; }
    bool networkInstalled() override { return false; }
    void writePrinter(std::span<const std::uint8_t> bytes) override;

    // The document is read from standard input: key polls read the keyboard, never
    // descriptor 0. Without a terminal for the keys (keysFromTerminal false) no key can come,
    // so a wait for one ends at once as if ENTER was pressed.
    void setStandardInputIsDocument(bool keysFromTerminal);

    // No key comes: the key polls find none and a wait for a key ends at once as if ENTER was
    // pressed; standard input is not read (it counts as the console, which has no keys).
    void setNoKeys();
    // From any thread: while set, the keys cannot come (the program plays in the background,
    // where it may not read the terminal), so a wait for a key ends at once as with no keys.
    void setKeysAway(bool away);

    // How the text that goes to a redirected standard output is written: the bytes as the
    // machine has them, or plain UTF-8 text.
    void setOutputEncoding(OutputEncoding encoding) { outputEncoding_ = encoding; }

    // The screen is shown in a window, and the window is the console: the text is drawn into
    // the screen and the keys come from the window, whatever standard input and output are
    // (a desktop starts the program with /dev/null and a log, not with a terminal).
    void useWindowAsConsole();

    // From any thread: a key arrived; a readWaiting in progress looks again.
    void notifyInput();
    // From any thread: the program is asked to end; a readWaiting in progress returns CR
    // instead of waiting on for a key that may never come.
    void cancelWaits();

  private:
    Terminal& terminal_;
    ScreenPresenter& presenter_;
    std::function<bool()> messagesOnScreen_;
    ConsoleDriver driver_;
    ConsoleTextToUtf8 terminalText_;
    ConsoleTextToPlainUtf8 plainText_;
    OutputEncoding outputEncoding_ = OutputEncoding::ShiftJis;
    std::atomic<bool> keysAway_{false};
    KeyboardBios& keyboard_;
    std::string printerPath_;
    std::FILE* printer_ = nullptr;
    bool printerNoticed_ = false;
    bool inputIsConsole_ = false;
    bool outputIsConsole_ = false;
    bool breakChecking_ = false;
    std::atomic<std::uint32_t> inputSignals_{0};
    std::atomic<bool> waitsCancelled_{false};
    std::vector<std::uint8_t> inputBuffer_;
    std::size_t inputPosition_ = 0;
    bool inputEnded_ = false;
    bool inputIsDocument_ = false;
    bool noKeys_ = false;
};

}  // namespace rumo::platform
