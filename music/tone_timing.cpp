/*
 * Works out frequencies, durations and articulation splits in integer arithmetic, without any
 * state.
 */
#include "music/tone_timing.h"

#include <cassert>

namespace rumo {

std::uint16_t frequencyOf(std::uint8_t octave, std::uint8_t semitone) {
    assert(octave <= kHighestOctave && semitone < 12);
    const unsigned top = kNoteFrequenciesHz[semitone];
    const unsigned shift = kHighestOctave - octave;
    // Octave 6 leaves here because the rounding below would shift by minus one. One octave lower,
    // 4435 becomes (4435 + 1) >> 1 = 2218.
    if (shift == 0) return static_cast<std::uint16_t>(top);
    // Halves round up: the last bit shifted out is added back.
    return static_cast<std::uint16_t>((top + (1u << (shift - 1))) >> shift);
}

std::uint16_t durationUnits(std::uint8_t tempo, std::uint8_t length, std::uint16_t dots) {
    assert(tempo > 0 && length > 0);
    const unsigned base = 96000u / (unsigned{tempo} * unsigned{length});
    unsigned units = base;
    unsigned increment = base;
    // Tempo 120, length 4 and two dots give 200 + 100 + 50 = 350. The sum stays below twice the
    // base, so it fits 16 bits whenever tempo times length is at least 3.
    for (std::uint16_t dot = 0; dot < dots && increment > 0; ++dot) {
        increment /= 2;
        units += increment;
    }
    return static_cast<std::uint16_t>(units);
}

ArticulatedTone splitByArticulation(std::uint16_t units, Articulation articulation) {
    const unsigned u = units;
    switch (articulation) {
        case Articulation::Legato:
            return {units, 0};
        case Articulation::Normal:
            // 15 units become 13 and 1; fewer than 8 leave no gap.
            return {static_cast<std::uint16_t>(7 * u / 8), static_cast<std::uint16_t>(u / 8)};
        case Articulation::Staccato:
            return {static_cast<std::uint16_t>(3 * u / 4), static_cast<std::uint16_t>(u / 4)};
    }
    return {units, 0};
}

}  // namespace rumo
