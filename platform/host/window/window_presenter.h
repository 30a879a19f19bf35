#pragma once
// The host machine's screen shown in a window instead of the terminal: a presenter that hands
// each changed frame of the screen memory to the window, and a source of the keys typed into
// it. Closing the window, or losing its display, asks the program to end as a hang-up does.

#include <memory>
#include <mutex>
#include <string>

#include "platform/common/screen_memory.h"
#include "platform/host/host_seams.h"
#include "platform/host/window/sdl_window.h"

namespace rumo::platform {

class WindowPresenter : public ScreenPresenter {
  public:
    // Opens the window; nothing, with `error` set, when it cannot be opened.
    static std::unique_ptr<WindowPresenter> open(ScreenMemory& screen, const WindowOptions& options,
                                                 std::string& error);
    ~WindowPresenter() override;
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;

    // Hands the screen to the window when it differs from the last frame handed over.
    void present() override;
    void setTitle(const std::string& utf8Title) { window_->setTitle(utf8Title); }
    // The keys typed into the window go to `sink` until the source is stopped; keys typed
    // while no source is running are dropped, as the terminal's are.
    std::unique_ptr<KeySource> keySource(const KeySink& sink);

  private:
    class Keys;
    explicit WindowPresenter(ScreenMemory& screen) : screen_(screen) {}
    void deliver(const KeyPress& key);
    void wakeProgram();

    ScreenMemory& screen_;
    std::unique_ptr<SdlWindow> window_;
    std::uint64_t shownChanges_ = 0;
    bool anyShown_ = false;
    // The sink the window's keys go to, set while a key source runs.
    std::mutex keysMutex_;
    KeySink sink_;
    bool delivering_ = false;
};

}  // namespace rumo::platform
