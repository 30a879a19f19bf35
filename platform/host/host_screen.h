#pragma once
// The text video memory shown in the host terminal. The program writes the memory; at each
// present() the cells that changed since the last frame are sent as ANSI/xterm sequences and
// UTF-8, in one write. The terminal is taken over at the first screen operation: what the user
// had on screen scrolls into the terminal's history, and the program's rows start at the top.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/host/host_seams.h"
#include "platform/host/host_terminal.h"
#include "platform/text_screen.h"

namespace rumo::platform {

struct FrameRequest {
    int lines = kMaxScreenRows;
    TerminalSize size;
    int cursorAddress = 0;
    bool cursorShown = false;
    bool bell = false;
};

// Turns the memory into terminal bytes, remembering what the terminal already shows.
class FrameRenderer {
  public:
    // The bytes that bring the terminal from its last frame to `memory`; empty when nothing
    // changed. Rows and columns beyond the terminal's size are left out.
    std::string render(const TextMemory& memory, const FrameRequest& request);
    // The terminal's contents are unknown (resized, taken over again): redraw everything.
    void invalidate() { valid_ = false; }

  private:
    // The cells to draw: those that differ from what the terminal shows.
    struct Changes {
        std::array<bool, kScreenColumns * kMaxScreenRows> dirty{};
        bool any = false;
    };
    Changes findChanges(const TextMemory& memory, int rows) const;
    bool cursorChanged(const FrameRequest& request) const;
    static void drawChangedCells(const TextMemory& memory, const Changes& changes, int rows,
                                 int columns, std::string& out);
    static void drawCursorAndBell(const FrameRequest& request, int rows, int columns,
                                  std::string& out);

    TextMemory shown_{};
    bool valid_ = false;
    bool cursorWasShown_ = false;
    int cursorWasAt_ = -1;
};

// The SGR sequence that shows an attribute byte.
std::string attributeSequence(std::uint8_t attribute);

// The terminal is the host machine's first presenter of the screen memory.
class HostScreen : public TextScreen, public ScreenPresenter {
  public:
    explicit HostScreen(HostTerminal& terminal);

    TextMemory& memory() override { return memory_; }
    void memoryChanged() override;
    int consoleLines() override;
    std::uint8_t crtMode() override { return crtMode_; }
    void setCrtMode(std::uint8_t mode) override { crtMode_ = mode; }
    int cursorAddress() override { return cursorAddress_; }
    void setCursorAddress(int address) override;
    void setCursorShown(bool shown) override {
        if (shown != cursorShown_) noteChange();
        cursorShown_ = shown;
    }
    // Counts the changes of the memory and of the cursor, so that another presenter can tell
    // whether it has anything new to show.
    std::uint64_t changeCount() const { return changeCount_; }
    bool cursorShown() const { return cursorShown_; }
    void setFunctionKeyLineShown(bool shown) override { functionKeyLineShown_ = shown; }
    // The host has no graphics planes. The first screen operation takes the terminal over,
    // when the text reaches the screen or the program next waits, so that a run that ends
    // before showing any text (an error report, the key prompt) leaves the report in view.
    void clearGraphics() override { takeOverPending_ = true; }

    // Draws what changed. Called on the program's thread only.
    void present() override;
    // From any thread: the next present() draws everything (the terminal was resized).
    void requestRedraw();
    // From any thread: the terminal was handed back (suspend) and is ours again; the next
    // present() takes it over afresh.
    void requestRetake();
    // The next frame rings the terminal's bell.
    void ringBell() { bellPending_ = true; }
    // Whether the console's messages belong in the video memory: the terminal was taken over,
    // or another presenter (a window) shows the screen.
    bool takenOver() const { return takenOver_ || !inTerminal_; }
    // Another presenter shows the screen: the terminal is never taken over, drawn or handed
    // back, and stays as the user has it.
    void showElsewhere() { inTerminal_ = false; }
    // Takes the terminal over now (the first screen operation does it).
    void takeOver();
    // Draws the last frame and hands the terminal back, the shell on a fresh line below.
    void leave();

  private:
    void noteChange() {
        changed_ = true;
        ++changeCount_;
    }
    void pushOldContentAway(TerminalSize size);
    void updateLeaveSequence();

    HostTerminal& terminal_;
    TextMemory memory_{};
    FrameRenderer renderer_;
    std::uint8_t crtMode_ = 0;
    int cursorAddress_ = 0;
    bool cursorShown_ = true;
    bool functionKeyLineShown_ = true;
    bool bellPending_ = false;
    // Something to send at the next frame: cells, the cursor, or a redraw.
    bool changed_ = true;
    bool takenOver_ = false;
    bool inTerminal_ = true;
    std::uint64_t changeCount_ = 0;
    bool takeOverPending_ = false;
    bool tooSmallNoticed_ = false;
    int lines_ = 0;
    TerminalSize size_;
    std::atomic<bool> redrawRequested_{false};
    std::atomic<bool> retakeRequested_{false};
};

}  // namespace rumo::platform
