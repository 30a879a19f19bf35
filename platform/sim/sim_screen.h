#pragma once
// The simulated machine's text screen: video memory that is kept, not shown, so that tests
// can read back every cell, and a record of what the console asked of the display.

#include <cstdint>
#include <string>

#include "platform/text_screen.h"

namespace rumo::platform {

class SimScreen : public TextScreen {
  public:
    // The number of lines the console shows (25 or 20), as the test chooses.
    explicit SimScreen(int consoleLines = 25) : consoleLines_(consoleLines) {}

    TextMemory& memory() override { return memory_; }
    void memoryChanged() override { ++memoryChanges_; }
    int consoleLines() override { return consoleLines_; }
    std::uint8_t crtMode() override { return crtMode_; }
    void setCrtMode(std::uint8_t mode) override { crtMode_ = mode; }
    int cursorAddress() override { return cursorAddress_; }
    void setCursorAddress(int address) override { cursorAddress_ = address; }
    void setCursorShown(bool shown) override { cursorShown_ = shown; }
    void setFunctionKeyLineShown(bool shown) override { functionKeyLineShown_ = shown; }
    void clearGraphics() override { ++graphicsClears_; }

    // Row and column are 1-based.
    const TextCell& cell(int row, int column) const;
    TextCell& cell(int row, int column);
    // The characters of a row's single-width cells as bytes; a cell of a double-width
    // character shows as '#'.
    std::string rowText(int row) const;

    int memoryChanges() const { return memoryChanges_; }
    bool cursorShown() const { return cursorShown_; }
    bool functionKeyLineShown() const { return functionKeyLineShown_; }
    int graphicsClears() const { return graphicsClears_; }
    void setConsoleLines(int lines) { consoleLines_ = lines; }

  private:
    TextMemory memory_{};
    int consoleLines_ = 25;
    std::uint8_t crtMode_ = 0x08;
    int cursorAddress_ = 0;
    bool cursorShown_ = true;
    bool functionKeyLineShown_ = true;
    int memoryChanges_ = 0;
    int graphicsClears_ = 0;
};

}  // namespace rumo::platform
