#include "platform/host/window/window_presenter.h"

#include <signal.h>
#include <unistd.h>

namespace rumo::platform {

class WindowPresenter::Keys : public KeySource {
  public:
    explicit Keys(WindowPresenter& presenter) : presenter_(presenter) {}
    ~Keys() override { stop(); }
    void stop() override {
        std::lock_guard lock(presenter_.keysMutex_);
        presenter_.delivering_ = false;
        presenter_.sink_ = {};
    }

  private:
    WindowPresenter& presenter_;
};

std::unique_ptr<WindowPresenter> WindowPresenter::open(ScreenMemory& screen,
                                                       const WindowOptions& options,
                                                       std::string& error) {
    std::unique_ptr<WindowPresenter> presenter(new WindowPresenter(screen));
    WindowEvents events;
    WindowPresenter* self = presenter.get();
    events.press = [self](const KeyPress& key) { self->deliver(key); };
    events.wake = [self] { self->wakeProgram(); };
    // The window's close button, or its lost display, ends the program in order, and with the
    // status a hang-up gives: the signal's own handling does both.
    events.closed = [] { kill(getpid(), SIGHUP); };
    presenter->window_ = SdlWindow::open(options, std::move(events), error);
    if (!presenter->window_) return nullptr;
    return presenter;
}

WindowPresenter::~WindowPresenter() {
    // The window's thread delivers keys until the window is closed.
    window_.reset();
}

std::unique_ptr<KeySource> WindowPresenter::keySource(const KeySink& sink) {
    std::lock_guard lock(keysMutex_);
    sink_ = sink;
    delivering_ = true;
    return std::make_unique<Keys>(*this);
}

void WindowPresenter::deliver(const KeyPress& key) {
    std::lock_guard lock(keysMutex_);
    if (delivering_ && sink_.press) sink_.press(key);
}

void WindowPresenter::wakeProgram() {
    std::lock_guard lock(keysMutex_);
    if (delivering_ && sink_.wake) sink_.wake();
}

void WindowPresenter::present() {
    // The program presents before every wait: hand over only what changed since.
    const std::uint64_t changes = screen_.changeCount();
    if (anyShown_ && changes == shownChanges_) return;
    shownChanges_ = changes;
    anyShown_ = true;
    RasterFrame frame;
    frame.lines = screen_.consoleLines();
    frame.cursorAddress = screen_.cursorAddress();
    frame.cursorShown = screen_.cursorShown();
    window_->show(screen_.cells(), frame);
}

}  // namespace rumo::platform
