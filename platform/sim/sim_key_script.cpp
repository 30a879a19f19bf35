/*
 * Turns a key script into a list sorted by tick and feeds those keys to the keyboard as the
 * simulated clock advances. Parsing cuts the text at separators, checks each item and sorts the
 * result. Playback then walks that list with one index, next_, which pressing moves forward and
 * the queries only read.
 */
#include "platform/sim/sim_key_script.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

#include "platform/common/key_presses.h"

namespace rumo::platform {

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == ',';
}

ScriptedKey parseItem(std::string_view item) {
    const auto bad = [item](const char* why) {
        return std::invalid_argument("key script item \"" + std::string(item) + "\": " + why);
    };
    // Splits at the first colon, so a later one stays in the key name: "5::" looks up ":".
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) throw bad("expected TICK:KEY");
    const std::string_view tickText = item.substr(0, colon);
    const std::string_view name = item.substr(colon + 1);
    ScriptedKey scripted;
    const auto [end, error] =
        std::from_chars(tickText.data(), tickText.data() + tickText.size(), scripted.tick);
    // from_chars stops at the first non-digit without an error, so "12x:a" is caught only by the
    // end check; a tick too large for 64 bits sets error.
    if (tickText.empty() || error != std::errc{} || end != tickText.data() + tickText.size()) {
        throw bad("the tick is not a whole number");
    }
    if (name.empty()) throw bad("no key after the colon");
    const std::optional<KeyPress> key = keyPressByName(name);
    if (!key) throw bad("unknown key name");
    scripted.key = *key;
    return scripted;
}

}  // namespace

std::vector<ScriptedKey> parseKeyScript(std::string_view script) {
    std::vector<ScriptedKey> keys;
    std::size_t position = 0;
    while (position < script.size()) {
        if (isSeparator(script[position])) {
            ++position;
            continue;
        }
        std::size_t end = position;
        while (end < script.size() && !isSeparator(script[end])) ++end;
        keys.push_back(parseItem(script.substr(position, end - position)));
        position = end;
    }
    // Stable, so keys sharing a tick keep their written order: "5:b 0:a 5:c" gives a, b, c.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.tick < b.tick; });
    return keys;
}

SimKeyScript::SimKeyScript(KeyboardBios& keyboard, std::vector<ScriptedKey> keys)
    : keyboard_(keyboard), keys_(std::move(keys)) {
    // A caller's vector may come in any order, and pressKeysDue stops at the first later tick, so
    // an unsorted list would hold back keys already due.
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.tick < b.tick; });
}

SimKeyScript::SimKeyScript(KeyboardBios& keyboard, std::string_view script)
    : SimKeyScript(keyboard, parseKeyScript(script)) {}

void SimKeyScript::attach(SimTone& tone) {
    pressKeysDue(0);
    tone.setKeySource(this);
}

// If the tick jumps from 3 to 10, keys at 4 and 10 are both pressed in this call; repeating a tick
// presses nothing again.
bool SimKeyScript::pressKeysDue(std::uint64_t tick) {
    const std::size_t first = next_;
    while (next_ < keys_.size() && keys_[next_].tick <= tick) {
        keyboard_.press(keys_[next_].key);
        ++next_;
    }
    return next_ != first;
}

std::optional<std::uint64_t> SimKeyScript::nextKeyTick() const {
    if (!keysLeft()) return std::nullopt;
    return keys_[next_].tick;
}

}  // namespace rumo::platform
