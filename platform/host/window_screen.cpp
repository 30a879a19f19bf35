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
    // The program presents before every wait: hand over only what changed since.
    const std::uint64_t changes = screen_.changeCount();
    if (anyShown_ && changes == shownChanges_) return;
    shownChanges_ = changes;
    anyShown_ = true;
    RasterFrame frame;
    frame.lines = screen_.consoleLines();
    frame.cursorAddress = screen_.cursorAddress();
    frame.cursorShown = screen_.cursorShown();
    window_->show(screen_.memory(), frame);
}

}  // namespace rumo::platform
