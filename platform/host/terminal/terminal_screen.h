#pragma once
// The text video memory shown in the host terminal, as ANSI/xterm sequences and UTF-8. When
// the terminal is taken over, what the user had on screen scrolls into the terminal's history,
// and the program's rows start at the top.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/common/screen_memory.h"
#include "platform/host/host_seams.h"
#include "platform/host/terminal/terminal.h"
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

// The screen memory shown in the terminal: at each present() the cells that changed since the
// last frame are sent in one write. The terminal is taken over at the first screen operation,
// when the text reaches the screen or the program next waits, so that a run that ends before
// showing any text (an error report, the key prompt) leaves the report in view.
class TerminalScreen : public ScreenPresenter, private ScreenWatcher {
  public:
    TerminalScreen(Terminal& terminal, ScreenMemory& screen);
    ~TerminalScreen() override;
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    // The lines the console can show in this terminal: 25, or 20 when it has fewer rows.
    static int consoleLinesFor(const Terminal& terminal);

    // Draws what changed. Called on the program's thread only.
    void present() override;
    // Whether the console's messages belong in the video memory: the terminal was taken over.
    bool takenOver() const { return takenOver_; }
    // From any thread: the next present() draws everything (the terminal was resized).
    void requestRedraw();
    // From any thread: the terminal was handed back (suspend) and is ours again; the next
    // present() takes it over afresh.
    void requestRetake();
    // Takes the terminal over now (the first screen operation does it).
    void takeOver();
    // Draws the last frame and hands the terminal back, the shell on a fresh line below.
    void leave();

  private:
    void screenWritten() override;
    void screenCleared() override { takeOverPending_ = true; }
    void pushOldContentAway(TerminalSize size);
    void updateLeaveSequence();

    Terminal& terminal_;
    ScreenMemory& screen_;
    FrameRenderer renderer_;
    // Something to send at the next frame beyond the memory's own changes: a redraw.
    bool changed_ = true;
    std::uint64_t drawnChanges_ = 0;
    bool takenOver_ = false;
    bool takeOverPending_ = false;
    bool tooSmallNoticed_ = false;
    TerminalSize size_;
    std::atomic<bool> redrawRequested_{false};
    std::atomic<bool> retakeRequested_{false};
};

}  // namespace rumo::platform
