#pragma once
// The text video memory and the display controller's state as a machine with real screens
// keeps them: the program writes the memory, and the presenters (a terminal, a window, a web
// page) read it to show it. Every change of the cells or of the cursor is counted, so that a
// presenter can tell at a glance whether it has anything new to show. The first screen
// operations are told to a watcher: a presenter that takes its output device over (the
// terminal) does so then.

#include <cstdint>
#include <functional>

#include "platform/text_screen.h"

namespace rumo::platform {

class ScreenWatcher {
  public:
    virtual ~ScreenWatcher() = default;
    // The program wrote cells.
    virtual void screenWritten() = 0;
    // The program's first screen operation: the graphics pages are cleared.
    virtual void screenCleared() = 0;
};

class ScreenMemory : public TextScreen {
  public:
    // The number of lines the console shows is asked of `lines` once, at the first call
    // (25, or 20 where the screen cannot show 25); the console keeps it for the whole run.
    explicit ScreenMemory(std::function<int()> lines = {}) : linesFound_(std::move(lines)) {}

    void setWatcher(ScreenWatcher* watcher) { watcher_ = watcher; }

    TextMemory& memory() override { return memory_; }
    void memoryChanged() override;
    int consoleLines() override;
    std::uint8_t crtMode() override { return crtMode_; }
    void setCrtMode(std::uint8_t mode) override { crtMode_ = mode; }
    int cursorAddress() override { return cursorAddress_; }
    void setCursorAddress(int address) override;
    void setCursorShown(bool shown) override;
    void setFunctionKeyLineShown(bool shown) override { functionKeyLineShown_ = shown; }
    void clearGraphics() override;

    const TextMemory& cells() const { return memory_; }
    bool cursorShown() const { return cursorShown_; }
    // Counts the changes of the memory and of the cursor.
    std::uint64_t changeCount() const { return changeCount_; }

    // The console driver drew a bell; the presenter that can ring one takes it.
    void ringBell() { bellPending_ = true; }
    bool takeBell() {
        const bool bell = bellPending_;
        bellPending_ = false;
        return bell;
    }

  private:
    TextMemory memory_{};
    std::function<int()> linesFound_;
    int lines_ = 0;
    std::uint8_t crtMode_ = 0;
    int cursorAddress_ = 0;
    bool cursorShown_ = true;
    bool functionKeyLineShown_ = true;
    bool bellPending_ = false;
    std::uint64_t changeCount_ = 0;
    ScreenWatcher* watcher_ = nullptr;
};

}  // namespace rumo::platform
