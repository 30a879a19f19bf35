#pragma once
// The two places where the host machine meets its user: something that shows the screen
// memory (the terminal today; a window could be another) and something that delivers keys
// (the terminal's input thread). The host machine owns one of each and may hold more.

#include <functional>
#include <string>

#include "platform/common/keyboard_bios.h"

namespace rumo::platform {

// Shows the text video memory. Called on the program's thread whenever the program is about
// to wait (for a tick or a key) and after the console driver drew something.
class ScreenPresenter {
  public:
    virtual ~ScreenPresenter() = default;
    virtual void present() = 0;
};

// Where a source of keys hands its keys: press for each key, then wake once per batch. Both
// may run on any thread.
struct KeySink {
    std::function<void(const KeyPress&)> press;
    std::function<void()> wake;
};

// A source of keys that runs on its own until stopped.
class KeySource {
  public:
    virtual ~KeySource() = default;
    // Delivers no key after it returns.
    virtual void stop() = 0;
};

// What the play shows outside its screen (a terminal's or a window's title).
struct PlayStatus {
    std::string document{};  // UTF-8; empty before a document is open
    // Of several documents played one after another, which one this is (from 1) and how many
    // there are; 0 for one document alone.
    int documentNumber = 0;
    int documentCount = 0;
    int tempo = 0;  // 0 before the play has one
    bool paused = false;
    bool noSoundDevice = false;  // the sound keeps its pace in silence
    friend bool operator==(const PlayStatus&, const PlayStatus&) = default;
};

// Receives the title text each time the play's status changes, on the program's thread.
using TitleSink = std::function<void(const std::string& title)>;

}  // namespace rumo::platform
