#include "platform/host/window_screen.h"

#include <signal.h>
#include <unistd.h>

namespace rumo::platform {

std::unique_ptr<WindowScreen> WindowScreen::open(HostScreen& screen,
                                                 const ScreenWindowOptions& options, KeySink keys,
                                                 std::string& error) {
    ScreenWindowEvents events;
    events.press = keys.press;
    events.wake = keys.wake;
    // The window's close button ends the program in order, and with the status a hang-up
    // gives: the signal's own handling does both.
    events.closed = [] { kill(getpid(), SIGHUP); };
    std::unique_ptr<ScreenWindow> window = ScreenWindow::open(options, std::move(events), error);
    if (!window) return nullptr;
    return std::unique_ptr<WindowScreen>(new WindowScreen(screen, std::move(window)));
}

void WindowScreen::present() {
    RasterFrame frame;
    frame.lines = screen_.consoleLines();
    frame.cursorAddress = screen_.cursorAddress();
    frame.cursorShown = screen_.cursorShown();
    // The program waits for every tick: hand over only what changed.
    if (anyShown_ && frame.lines == shownFrame_.lines &&
        frame.cursorAddress == shownFrame_.cursorAddress &&
        frame.cursorShown == shownFrame_.cursorShown && screen_.memory() == shown_) {
        return;
    }
    shown_ = screen_.memory();
    shownFrame_ = frame;
    anyShown_ = true;
    window_->show(shown_, frame);
}

}  // namespace rumo::platform
