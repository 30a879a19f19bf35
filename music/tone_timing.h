#pragma once
// Pitch and duration of notes: pure rules, shared by the parser and the tone output.

#include <cstdint>

#include "music/music_settings.h"

namespace rumo {

// The frequencies of octave 6 in Hz, C = 0 ... B = 11; lower octaves halve them.
inline constexpr std::uint16_t kNoteFrequenciesHz[12] = {4186, 4435, 4699, 4978, 5274, 5588,
                                                         5920, 6272, 6645, 7040, 7459, 7902};

inline constexpr std::uint8_t kHighestOctave = 6;

// octave 0..6, semitone 0..11.
std::uint16_t frequencyOf(std::uint8_t octave, std::uint8_t semitone);

// A unit is nominally 1/400 s: a quarter note at tempo t lasts 96000 / (4t) units. Each dot
// adds half of what the previous one added.
std::uint16_t durationUnits(std::uint8_t tempo, std::uint8_t length, std::uint16_t dots);

struct ArticulatedTone {
    std::uint16_t toneUnits = 0;
    std::uint16_t gapUnits = 0;  // 0: no gap entry
    friend bool operator==(const ArticulatedTone&, const ArticulatedTone&) = default;
};

// Each part is rounded down on its own, so the two can add up to one unit less than units.
ArticulatedTone splitByArticulation(std::uint16_t units, Articulation articulation);

// One unit is 1.5 ticks of the music timer.
constexpr std::uint16_t ticksOfUnits(std::uint16_t units) {
    return static_cast<std::uint16_t>(units + units / 2);
}

}  // namespace rumo
