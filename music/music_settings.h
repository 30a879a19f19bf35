#pragma once
// The music player's settings. They live for the whole run and carry over from one music
// string to the next, also past a string that fails part-way.

#include <cstdint>

namespace rumo {

// The numbers matter: Normal and Staccato are the shift counts of the gap that ends a tone.
enum class Articulation : std::uint8_t { Legato = 1, Staccato = 2, Normal = 3 };

enum class PlayMode : std::uint8_t { Foreground, Background };

struct MusicSettings {
    // Quarter notes per minute, 32..255.
    std::uint8_t musicTempo = 120;
    // 1 = whole note, 4 = quarter, 64 = sixty-fourth.
    std::uint8_t defaultLength = 4;
    // 0..6.
    std::uint8_t octave = 4;
    Articulation articulation = Articulation::Normal;
    PlayMode playMode = PlayMode::Foreground;

    friend bool operator==(const MusicSettings&, const MusicSettings&) = default;
};

}  // namespace rumo
