/*
 * Checks the arithmetic that turns notes into frequencies and into tick counts. A tempo, length
 * and dots give a duration in units; the articulation splits it into tone and gap, and each part
 * is converted to ticks separately. Results are whole numbers rounded down at each stage, so the
 * order of these steps affects the outcome.
 */
#include "music/tone_timing.h"

#include <gtest/gtest.h>

namespace rumo {
namespace {

TEST(FrequencyOf, EveryOctaveAndSemitone) {
    // Rows are octaves and columns semitones. A row is not just the one above doubled: 65 is
    // followed by 131, and 349 by 699.
    constexpr std::uint16_t expected[7][12] = {
        {65, 69, 73, 78, 82, 87, 93, 98, 104, 110, 117, 123},
        {131, 139, 147, 156, 165, 175, 185, 196, 208, 220, 233, 247},
        {262, 277, 294, 311, 330, 349, 370, 392, 415, 440, 466, 494},
        {523, 554, 587, 622, 659, 699, 740, 784, 831, 880, 932, 988},
        {1047, 1109, 1175, 1245, 1319, 1397, 1480, 1568, 1661, 1760, 1865, 1976},
        {2093, 2218, 2350, 2489, 2637, 2794, 2960, 3136, 3323, 3520, 3730, 3951},
        {4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902},
    };
    for (std::uint8_t octave = 0; octave < 7; ++octave) {
        for (std::uint8_t semitone = 0; semitone < 12; ++semitone) {
            EXPECT_EQ(frequencyOf(octave, semitone), expected[octave][semitone])
                << "octave " << int{octave} << " semitone " << int{semitone};
        }
    }
}

TEST(NoteTiming, UnitsAndTicksOfTonesAndGaps) {
    struct Case {
        std::uint8_t tempo;
        std::uint8_t length;
        std::uint16_t dots;
        Articulation articulation;
        std::uint16_t units;
        std::uint16_t toneTicks;
        std::uint16_t gapTicks;  // 0: no gap entry
    };
    // Units become ticks at three to two, rounded down, so 375 units give 562. Each dot adds half
    // the previous increment, also rounded down: 50 units grow by 25, 12, 6, 3 and 1, which is why
    // 1000 dots end at 97. At 5 units the normal gap rounds to nothing, but the staccato gap keeps
    // 1 unit.
    const Case cases[] = {
        {120, 16, 0, Articulation::Normal, 50, 64, 9},
        {32, 16, 0, Articulation::Normal, 187, 244, 34},
        {255, 16, 0, Articulation::Normal, 23, 30, 3},
        {255, 64, 0, Articulation::Normal, 5, 6, 0},
        {255, 64, 0, Articulation::Staccato, 5, 4, 1},
        {120, 16, 0, Articulation::Legato, 50, 75, 0},
        {120, 4, 0, Articulation::Legato, 200, 300, 0},
        {120, 4, 1, Articulation::Legato, 300, 450, 0},
        {120, 4, 2, Articulation::Legato, 350, 525, 0},
        {120, 4, 3, Articulation::Legato, 375, 562, 0},
        {120, 16, 1, Articulation::Legato, 75, 112, 0},
        {120, 16, 2, Articulation::Legato, 87, 130, 0},
        {120, 16, 3, Articulation::Legato, 93, 139, 0},
        // Dots stop adding once the increment has run down to nothing.
        {120, 16, 1000, Articulation::Legato, 97, 145, 0},
        {32, 1, 0, Articulation::Staccato, 3000, 3375, 1125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tempo " << int{c.tempo} << " length " << int{c.length}
                                        << " dots " << c.dots);
        const std::uint16_t units = durationUnits(c.tempo, c.length, c.dots);
        EXPECT_EQ(units, c.units);
        const ArticulatedTone parts = splitByArticulation(units, c.articulation);
        EXPECT_EQ(ticksOfUnits(parts.toneUnits), c.toneTicks);
        EXPECT_EQ(ticksOfUnits(parts.gapUnits), c.gapTicks);
    }
}

TEST(NoteTiming, PartsAreRoundedDownEachOnItsOwn) {
    // Normal gives seven eighths to the tone and one eighth to the gap: 43.75 and 6.25 become 43
    // and 6. The lost unit is not handed to either part, so the sum can be less than the whole.
    // Staccato splits three to one, and 7 units become 5 and 1.
    EXPECT_EQ(splitByArticulation(50, Articulation::Normal), (ArticulatedTone{43, 6}));
    EXPECT_EQ(splitByArticulation(7, Articulation::Staccato), (ArticulatedTone{5, 1}));
}

}  // namespace
}  // namespace rumo
