#pragma once
// The program's text screen: text is written straight into the machine's text video memory
// at a cursor of the program's own, with its own wrap, scrolling, colours and double-width
// characters. With standard output redirected the text goes to standard output instead.

#include <cstdint>
#include <span>

#include "console/console_state.h"
#include "platform/dos.h"
#include "platform/text_screen.h"
#include "platform/tone_hardware.h"
#include "runtime/byte_string.h"
#include "runtime/service_hooks.h"

namespace rumo {

class Keyboard;

enum class LineEnd { None, Add };

class Console {
  public:
    Console(platform::TextScreen& screen, platform::DosConsole& dos, platform::ToneHardware& tone);

    // The bell waits while the tone output runs; without one it rings at once.
    void setToneActivity(const ToneActivity* activity) { toneActivity_ = activity; }

    // Prepares the console before the program's first statement; sets the keyboard up too.
    void initConsole(Keyboard& keyboard);
    // Gives the console and the keyboard back, once, at the end.
    void restoreConsole(Keyboard& keyboard);

    void printText(const ByteString& text, LineEnd lineEnd);
    void clearScreen();
    // Raises error 5 for a colour outside 0..31.
    void setTextColor(std::int16_t colour);

    // The single steps of printText, for the console's own use and its tests.
    void putByte(std::uint8_t byte);
    void newLine();
    void scrollWindow();

    ConsoleState& state() { return state_; }
    const ConsoleState& state() const { return state_; }

  private:
    void putConsoleByte(std::uint8_t byte);
    void putControl(std::uint8_t code);
    bool isControlCode(std::uint8_t byte) const;
    void ringBell();
    void tab();
    void cursorRight();
    void cursorLeft();
    void cursorUp();
    void cursorDown();

    void writeSingle(std::uint8_t character);
    void writeDouble(std::uint8_t lead, std::uint8_t trail);
    void storeSingle(std::uint8_t character);
    void storeDouble(std::uint8_t lead, std::uint8_t trail);
    void wrapFor(int width);
    void writeBlock(std::span<const std::uint8_t> bytes);
    bool fitsAsBlock(const ByteString& text) const;

    void printRedirected(const ByteString& text, LineEnd lineEnd);
    void echoToPrinter(std::span<const std::uint8_t> bytes);

    platform::TextCell& cellAt(int row, int column);
    void blankRow(int row);
    void moveDisplayCursor();
    void hideCursor();
    void clearGraphicsOnce();
    void publish();

    platform::TextScreen& screen_;
    platform::DosConsole& dos_;
    platform::ToneHardware& tone_;
    const ToneActivity* toneActivity_ = nullptr;
    ConsoleState state_;
    std::uint8_t startCrtMode_ = 0;
    bool initialised_ = false;
    bool graphicsCleared_ = false;
    bool cursorHidden_ = false;
    bool memoryDirty_ = false;
};

}  // namespace rumo
