#pragma once
// Keys pressed at chosen ticks of the simulated clock. A script is a list of TICK:KEY items
// separated by blanks or commas, with the key names of platform/common/key_presses.h:
// "0:up 120:esc", "10:ctrl-s,40:a". Keys at tick 0 are in the buffer before the program's
// first statement; a key at tick N is pressed just before tick N runs.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/common/keyboard_bios.h"
#include "platform/sim/sim_tone.h"

namespace rumo::platform {

struct ScriptedKey {
    std::uint64_t tick = 0;
    KeyPress key;
    friend bool operator==(const ScriptedKey&, const ScriptedKey&) = default;
};

// The keys of a script in the order they are pressed (by tick, then as written). Throws
// std::invalid_argument naming the bad item for a malformed script.
std::vector<ScriptedKey> parseKeyScript(std::string_view script);

class SimKeyScript final : public TickKeySource {
  public:
    SimKeyScript(KeyboardBios& keyboard, std::vector<ScriptedKey> keys);
    SimKeyScript(KeyboardBios& keyboard, std::string_view script);

    // Presses the tick-0 keys and then the others as the clock reaches their ticks.
    void attach(SimTone& tone);
    // Presses every key due at or before the tick; true when any was pressed.
    bool pressKeysDue(std::uint64_t tick) override;
    std::optional<std::uint64_t> nextKeyTick() const override;
    // True while some key of the script is still to be pressed.
    bool keysLeft() const { return next_ < keys_.size(); }

  private:
    KeyboardBios& keyboard_;
    std::vector<ScriptedKey> keys_;
    std::size_t next_ = 0;
};

}  // namespace rumo::platform
