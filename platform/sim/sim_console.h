#pragma once
// The simulated machine's operating-system console. Direct output is captured as bytes, drawn
// into the screen by the console driver the host uses too (escape sequences acted on), and
// optionally forwarded, as under --render, to a stream; standard output is captured and
// standard input read from a byte buffer when the test redirects them; keyboard input comes
// from the shared KeyboardBios. A wait for a key advances the virtual clock until the key
// script delivers one.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/console_driver.h"
#include "platform/common/keyboard_bios.h"
#include "platform/common/plain_text.h"
#include "platform/dos.h"
#include "platform/text_screen.h"
#include "platform/tone_hardware.h"

namespace rumo::platform {

class SimKeyScript;

class SimConsole : public DosConsole {
  public:
    // screen: where the console driver draws the direct output; without one the output is
    // only captured.
    SimConsole(KeyboardBios& keyboard, ToneHardware& tone, TextScreen* screen = nullptr);

    // How forwarded direct output is written: the bytes as they are, (for a terminal) the
    // text as UTF-8 with the escape sequences left to the driver (a console without a screen
    // cannot tell them from text and forwards them as glyphs), or plain UTF-8 text for a file
    // or a pipe (LF line ends, no escape sequences).
    enum class Forward { ShiftJis, Utf8Text, PlainUtf8 };

    // Lets readWaiting know whether more keys are to come.
    void setKeyScript(const SimKeyScript* script) { script_ = script; }
    // Direct output also goes to this stream (nullptr: captured only).
    void setDirectForward(std::FILE* stream, Forward form = Forward::ShiftJis) {
        forward_ = stream;
        forwardForm_ = form;
    }
    // Standard input read from these bytes instead of the console.
    void redirectStandardInput(std::string_view bytes);
    // Standard output captured instead of shown on the console; a failing write returns
    // false and keeps nothing.
    void redirectStandardOutput(bool writesFail = false);
    void setNetworkInstalled(bool installed) { networkInstalled_ = installed; }

    // DosConsole
    void writeDirect(std::uint8_t byte) override;
    std::optional<std::uint8_t> readDirect() override { return keyboard_.readByte(); }
    // The next key; waits for the script's next keys while it still holds any, and gives 0 at
    // once when none is left to come.
    std::uint8_t readWaiting() override;
    void flushKeyboard() override;
    bool standardInputIsConsole() override { return !inputRedirected_; }
    bool standardOutputIsConsole() override { return !outputRedirected_; }
    bool writeStandardOutput(std::span<const std::uint8_t> bytes) override;
    std::optional<std::uint8_t> readStandardInput() override;
    bool breakChecking() override { return breakChecking_; }
    void setBreakChecking(bool on) override { breakChecking_ = on; }
    bool networkInstalled() override { return networkInstalled_; }
    void writePrinter(std::span<const std::uint8_t> bytes) override;

    const std::string& directOutput() const { return direct_; }
    const std::string& standardOutput() const { return standardOutput_; }
    const std::string& printerOutput() const { return printer_; }
    int keyboardFlushes() const { return flushes_; }

  private:
    KeyboardBios& keyboard_;
    ToneHardware& tone_;
    const SimKeyScript* script_ = nullptr;
    std::optional<ConsoleDriver> driver_;
    std::FILE* forward_ = nullptr;
    Forward forwardForm_ = Forward::ShiftJis;
    ConsoleTextToUtf8 forwardText_;
    ConsoleTextToPlainUtf8 forwardPlainText_;
    bool inputRedirected_ = false;
    bool outputRedirected_ = false;
    bool outputWritesFail_ = false;
    std::deque<std::uint8_t> standardInput_;
    bool breakChecking_ = true;
    bool networkInstalled_ = false;
    int flushes_ = 0;
    std::string direct_;
    std::string standardOutput_;
    std::string printer_;
};

}  // namespace rumo::platform
