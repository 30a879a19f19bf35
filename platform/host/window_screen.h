#pragma once
// The host machine's screen shown in a window instead of the terminal: a presenter that hands
// each changed frame of the screen memory to the window, whose keys go to the machine's
// keyboard. Closing the window asks the program to end as a hang-up does.

#include <memory>
#include <string>

#include "platform/host/host_screen.h"
#include "platform/host/host_seams.h"
#include "platform/host/screen_window.h"

namespace rumo::platform {

class WindowScreen : public ScreenPresenter {
  public:
    // Opens the window; nothing, with `error` set, when it cannot be opened. `keys` receives
    // the keys typed into the window.
    static std::unique_ptr<WindowScreen> open(HostScreen& screen,
                                              const ScreenWindowOptions& options, KeySink keys,
                                              std::string& error);

    // Hands the screen to the window when it differs from the last frame handed over.
    void present() override;
    void setTitle(const std::string& utf8Title) { window_->setTitle(utf8Title); }

  private:
    WindowScreen(HostScreen& screen, std::unique_ptr<ScreenWindow> window)
        : screen_(screen), window_(std::move(window)) {}

    HostScreen& screen_;
    std::unique_ptr<ScreenWindow> window_;
    std::uint64_t shownChanges_ = 0;
    bool anyShown_ = false;
};

}  // namespace rumo::platform
