/*
 * Direct output is captured, drawn through the driver when there is a screen, and forwarded in the
 * chosen form. Standard output takes that same path until it is redirected into its own buffer.
 * Keys come from the shared keyboard, and a wait for one moves the tone hardware's clock on until
 * a key is there or the script has none left.
 */
#include "platform/sim/sim_console.h"

#include "platform/sim/sim_key_script.h"

namespace rumo::platform {

SimConsole::SimConsole(KeyboardBios& keyboard, ToneHardware& tone, TextScreen* screen)
    : keyboard_(keyboard), tone_(tone) {
    if (screen != nullptr) driver_.emplace(*screen);
}

void SimConsole::redirectStandardInput(std::string_view bytes) {
    inputRedirected_ = true;
    standardInput_.assign(bytes.begin(), bytes.end());
}

void SimConsole::redirectStandardOutput(bool writesFail) {
    outputRedirected_ = true;
    outputWritesFail_ = writesFail;
}

void SimConsole::writeDirect(std::uint8_t byte) {
    direct_.push_back(static_cast<char>(byte));
    // The driver must see the byte first: its answer decides both whether the byte is drawn and
    // whether the UTF-8 text form forwards it. Without a driver no byte counts as part of an
    // escape.
    const bool inEscape = driver_ && driver_->takeEscape(byte);
    if (driver_ && !inEscape) driver_->draw(byte);
    if (forward_ == nullptr) return;
    if (forwardForm_ == Forward::ShiftJis) {
        std::fputc(byte, forward_);
    } else if (forwardForm_ == Forward::PlainUtf8) {
        const std::string text = forwardPlainText_.convert(byte);
        std::fwrite(text.data(), 1, text.size(), forward_);
    } else if (!inEscape) {
        const std::string text = forwardText_.convert(byte);
        std::fwrite(text.data(), 1, text.size(), forward_);
    }
    std::fflush(forward_);
}

std::uint8_t SimConsole::readWaiting() {
    // keysLeft is checked before nextKeyTick is dereferenced, and the buffer is checked again
    // after each wait.
    while (!keyboard_.hasInput() && script_ != nullptr && script_->keysLeft()) {
        // Nothing but the script's next key can end the wait.
        tone_.waitUntilTick(*script_->nextKeyTick());
    }
    return keyboard_.readByte().value_or(0);
}

bool SimConsole::writeStandardOutput(std::span<const std::uint8_t> bytes) {
    if (outputWritesFail_) return false;
    if (!outputRedirected_) {
        // Standard output on the console: the bytes appear where direct output does.
        for (std::uint8_t byte : bytes) writeDirect(byte);
        return true;
    }
    standardOutput_.append(bytes.begin(), bytes.end());
    return true;
}

std::optional<std::uint8_t> SimConsole::readStandardInput() {
    if (!inputRedirected_) return readWaiting();
    // Exhausted redirected input reports its end at once and never falls back to the keyboard.
    if (standardInput_.empty()) return std::nullopt;
    std::uint8_t byte = standardInput_.front();
    standardInput_.pop_front();
    return byte;
}

void SimConsole::writePrinter(std::span<const std::uint8_t> bytes) {
    printer_.append(bytes.begin(), bytes.end());
}

void SimConsole::flushKeyboard() {
    ++flushes_;
    keyboard_.flush();
}

}  // namespace rumo::platform
