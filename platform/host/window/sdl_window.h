#pragma once
// The machine's screen in a window of its own (SDL2's video): the display's dots
// (platform/display/screen_raster.h) scaled by a whole factor with sharp pixels, and the keys
// typed into the window.
// The window lives on a thread of its own, which owns every SDL video call: the program's
// thread only hands over frames, so a program that waits for a tick never keeps the window
// from answering, and the window never waits for the program. On X11 the program's thread
// wakes the window's through a descriptor of its own rather than SDL's event queue, so that
// only the window's thread talks to the X server, and a lost server (or a killed window)
// ends the program in order, as closing the window does, instead of ending the process.

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/common/keyboard_bios.h"
#include "platform/display/machine_font.h"
#include "platform/display/screen_raster.h"
#include "platform/host/window/font_files.h"
#include "platform/text_screen.h"

namespace rumo::platform {

struct WindowOptions {
    // Window dots per machine dot at start; the window may be resized to any size later.
    int scale = 2;
    MachineFontFiles fonts;
    // Where the window's last frame is written as a PNG picture when it closes (read back
    // from the window itself); empty for none.
    std::string snapshotPath;
};

struct WindowEvents {
    // A key typed into the window, on the window's thread.
    std::function<void(const KeyPress&)> press;
    // After a batch of keys: wakes the program.
    std::function<void()> wake;
    // The user closed the window, or its display went away (once, on the window's thread).
    std::function<void()> closed;
};

class SdlWindow {
  public:
    // Opens the window; nothing, with `error` set (no display, no SDL2, a missing font), when
    // it cannot.
    static std::unique_ptr<SdlWindow> open(const WindowOptions& options, WindowEvents events,
                                           std::string& error);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // From the program's thread: the screen as it is now. The window draws it soon after.
    void show(const TextMemory& memory, const RasterFrame& frame);
    void setTitle(const std::string& utf8Title);

  private:
    struct Sdl;
    SdlWindow(const WindowOptions& options, WindowEvents events);
    void run(std::promise<std::string>& opened);
    bool openOnThread(std::string& error);
    void closeOnThread();
    void handle(const void* event);
    void redraw(bool everything);
    // Draws rows of cells into the window, scaled, and shows them.
    void blit(int firstRow, int lastRow, bool wholeWindow);
    void writeSnapshot();
    void wakeWindow();
    // Sleeps until the display sends something, the program wakes the window or the timeout
    // passes (-1: none); false when it passed.
    bool waitForActivity(int timeoutMs);
    // The display's connection is lost: the program is asked to end, and the thread waits for
    // the window's end without another SDL call.
    void endWithoutDisplay();
    void displayWentAway();

    WindowOptions options_;
    WindowEvents events_;
    std::optional<MachineFont> font_;
    std::unique_ptr<ScreenRaster> raster_;
    Sdl* sdl_ = nullptr;
    std::thread thread_;

    // Handed over from the program's thread.
    std::mutex mutex_;
    TextMemory pending_{};
    RasterFrame pendingFrame_;
    std::string pendingTitle_;
    bool frameWaiting_ = false;
    bool titleWaiting_ = false;
    bool wakePosted_ = false;
    bool quit_ = false;
    // Set by Xlib's handler when the connection is found lost; then by the window's thread
    // once it has stopped using SDL.
    bool connectionLost_ = false;
    bool displayLost_ = false;
    std::condition_variable lostDisplayWait_;
    std::optional<bool> blinkPhaseOverride_;
};

}  // namespace rumo::platform
