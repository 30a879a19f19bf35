#pragma once
// The simulated machine's operating-system console. Direct output is captured as bytes (and
// optionally forwarded, as under --render, to a stream); standard output is captured and
// standard input read from a byte buffer when the test redirects them; keyboard input comes
// from the shared KeyboardBios. A wait for a key advances the virtual clock until the key
// script delivers one.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/keyboard_bios.h"
#include "platform/dos.h"
#include "platform/tone_hardware.h"

namespace rumo::platform {

class SimKeyScript;

class SimConsole : public DosConsole {
  public:
    SimConsole(KeyboardBios& keyboard, ToneHardware& tone) : keyboard_(keyboard), tone_(tone) {}

    // Lets readWaiting know whether more keys are to come.
    void setKeyScript(const SimKeyScript* script) { script_ = script; }
    // Direct output also goes to this stream (nullptr: captured only).
    void setDirectForward(std::FILE* stream) { forward_ = stream; }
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
    void writeEscapeSequence(std::string_view text) override;
    bool breakChecking() override { return breakChecking_; }
    void setBreakChecking(bool on) override { breakChecking_ = on; }
    bool networkInstalled() override { return networkInstalled_; }
    void writePrinter(std::span<const std::uint8_t> bytes) override;

    const std::string& directOutput() const { return direct_; }
    const std::string& standardOutput() const { return standardOutput_; }
    const std::string& printerOutput() const { return printer_; }
    const std::vector<std::string>& escapeSequences() const { return escapeSequences_; }
    int keyboardFlushes() const { return flushes_; }

  private:
    KeyboardBios& keyboard_;
    ToneHardware& tone_;
    const SimKeyScript* script_ = nullptr;
    std::FILE* forward_ = nullptr;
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
    std::vector<std::string> escapeSequences_;
};

}  // namespace rumo::platform
