#pragma once
// The machine in a browser assembled: the page as screen, keyboard and sound (PageLink), one
// document as drive C:, the audio worklet's frames as the clock, each wired once, as the host
// machine and the simulated one are. The page's worker builds one of these for each play and
// runs the program on it.
//
// The keys the page typed are pressed into the machine's keyboard just before a tick runs (the
// first tick after they came), as the simulated machine presses a scripted key, and each is
// recorded with its tick: a render given the same keys at the same ticks plays exactly what the
// page played. The page's end request is the keyboard's end request, as a termination signal is
// on the host. The screen goes to the page each time the program waits, when it changed.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/browser/browser_console.h"
#include "platform/browser/browser_files.h"
#include "platform/browser/browser_tone.h"
#include "platform/browser/page_link.h"
#include "platform/browser/page_status.h"
#include "platform/common/keyboard_bios.h"
#include "platform/common/screen_memory.h"
#include "platform/machine.h"

namespace rumo::platform {

struct BrowserMachineOptions {
    std::string commandTail{};   // Shift-JIS
    std::string documentName{};  // the document's DOS name
    std::uint32_t timerClockHz = kTimerClockHz2457600;
    // The square wave's level, 0 to 1 of the synthesizer's full amplitude.
    double volume = kDefaultVolumePercent / 100.0;
    DocumentEncoding encoding = DocumentEncoding::Auto;
    BrowserToneTiming timing{};
    // The least time between two screens handed to the page while the program runs on: the
    // page draws at most at its display's rate. A screen held back goes at the next wait.
    double screenIntervalMs = 10;
};

// A record of the page's key ring and the tick it was pressed before.
struct PressedKey {
    std::uint64_t tick = 0;
    PageKeyRecord record;
    friend bool operator==(const PressedKey&, const PressedKey&) = default;
};

class BrowserMachine {
  public:
    BrowserMachine(PageLink& link, PageDocument& document, BrowserMachineOptions options);
    BrowserMachine(const BrowserMachine&) = delete;
    BrowserMachine& operator=(const BrowserMachine&) = delete;

    // Runs the program, then lets its sound end and play out, and shows the last screen.
    // Returns the program's result.
    int run(const std::function<int(Machine&)>& program);

    // On the program's thread: the play's status as the program tells it (the title).
    void setPlayStatus(const std::string& utf8Document, int tempo);
    void setPaused(bool paused);

    const std::vector<PressedKey>& pressedKeys() const { return pressedKeys_; }
    ScreenMemory& screen() { return screen_; }
    BrowserTone& tone() { return tone_; }
    BrowserFiles& files() { return files_; }

  private:
    class System : public DosSystem {
      public:
        explicit System(std::string tail) : tail_(std::move(tail)) {}
        DosVersion version() override { return {}; }
        std::string commandTail() override { return tail_; }

      private:
        std::string tail_;
    };

    // Presses the keys that came before the tick; true when there were any.
    bool pressPageKeys(std::uint64_t tick);
    // Shows the screen (when it changed) and the title (when it changed). Unless forced, a
    // screen that follows the last one too soon waits for a later call.
    void present(bool force);

    PageLink& link_;
    BrowserMachineOptions options_;
    System system_;
    BrowserFiles files_;
    ScreenMemory screen_;
    KeyboardBios keyboard_;
    BrowserTone tone_;
    BrowserConsole console_;
    bool endPassedOn_ = false;
    std::vector<PressedKey> pressedKeys_;
    PageStatus status_;
    std::string shownTitle_;
    std::uint64_t shownChanges_ = 0;
    bool anyScreenShown_ = false;
    double screenShownMs_ = 0;
};

}  // namespace rumo::platform
