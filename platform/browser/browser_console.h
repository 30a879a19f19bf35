#pragma once
// The operating system's console on the machine in a browser: the page is the console, as the
// window is on the host. The system's messages are drawn into the screen memory by the
// console driver, standard output appears on the screen, and the keys come from the page's
// keyboard. A wait for a key keeps the clock running, tick by tick, so the sound plays on
// while it waits.

#include <cstdint>
#include <functional>

#include "platform/common/console_driver.h"
#include "platform/common/keyboard_bios.h"
#include "platform/common/screen_memory.h"
#include "platform/dos.h"
#include "platform/tone_hardware.h"

namespace rumo::platform {

class BrowserConsole : public DosConsole {
  public:
    // present: shows the screen before a key is read and after a message is drawn.
    BrowserConsole(ScreenMemory& screen, KeyboardBios& keyboard, ToneHardware& tone,
                   std::function<void()> present);

    // The program is asked to end: a wait for a key returns CR instead of waiting on for a
    // key that may never come.
    void cancelWaits() { waitsCancelled_ = true; }

    void writeDirect(std::uint8_t byte) override;
    std::optional<std::uint8_t> readDirect() override;
    std::uint8_t readWaiting() override;
    void flushKeyboard() override { keyboard_.flush(); }
    bool standardInputIsConsole() override { return true; }
    bool standardOutputIsConsole() override { return true; }
    bool writeStandardOutput(std::span<const std::uint8_t> bytes) override;
    std::optional<std::uint8_t> readStandardInput() override { return readWaiting(); }
    bool breakChecking() override { return breakChecking_; }
    void setBreakChecking(bool on) override { breakChecking_ = on; }
    bool networkInstalled() override { return false; }
    // The page has no printer: the echo is discarded.
    void writePrinter(std::span<const std::uint8_t> bytes) override { (void)bytes; }

  private:
    ConsoleDriver driver_;
    KeyboardBios& keyboard_;
    ToneHardware& tone_;
    std::function<void()> present_;
    bool breakChecking_ = false;
    bool waitsCancelled_ = false;
};

}  // namespace rumo::platform
