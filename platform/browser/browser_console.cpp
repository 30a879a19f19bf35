/*
 * Draws output bytes through the console driver and serves key reads from the keyboard, presenting
 * the screen along the way.
 */
#include "platform/browser/browser_console.h"

#include "platform/char_codes.h"

namespace rumo::platform {

BrowserConsole::BrowserConsole(ScreenMemory& screen, KeyboardBios& keyboard, ToneHardware& tone,
                               std::function<void()> present)
    : driver_(screen, [&screen] { screen.ringBell(); }),
      keyboard_(keyboard),
      tone_(tone),
      present_(std::move(present)) {}

void BrowserConsole::writeDirect(std::uint8_t byte) {
    // A byte that takeEscape claims is not drawn, so nothing is presented for it.
    if (driver_.takeEscape(byte)) return;
    driver_.draw(byte);
    present_();
}

std::optional<std::uint8_t> BrowserConsole::readDirect() {
    present_();
    return keyboard_.readByte();
}

std::uint8_t BrowserConsole::readWaiting() {
    for (;;) {
        present_();
        if (const std::optional<std::uint8_t> byte = keyboard_.readByte()) return *byte;
        // Tested after the keyboard, so keys already pressed are still delivered before the CR of
        // a cancelled wait.
        if (waitsCancelled_) return char_code::kCarriageReturn;
        tone_.waitForNextTick();
    }
}

bool BrowserConsole::writeStandardOutput(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) writeDirect(byte);
    return true;
}

}  // namespace rumo::platform
