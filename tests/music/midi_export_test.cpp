// The tone events as a MIDI file: the tempo map, the pitch, and each note's ticks, read
// back by an independent reader.
#include "music/midi_export.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/smf_reader.h"

namespace rumo {
namespace {

using testing::readSmf;
using testing::SmfNote;

TEST(MidiTiming, OneMidiTickIsExactlyOneTimerTick) {
    struct Case {
        std::uint32_t clock;
        std::uint16_t tickCount;
        std::uint16_t division;
        std::uint32_t tempo;
    };
    // clang-format off
    const Case cases[] = {
        {2457600, 4092, 128,  213125},   // 4092/2457600 s = 1665.0390625 us
        {1996800, 3325, 1248, 2078125},  // 3325/1996800 s = 2078125/1248 us
    };
    // clang-format on
    for (const Case& c : cases) {
        const MidiTiming timing = midiTimingFor(c.clock, c.tickCount);
        EXPECT_EQ(timing.division, c.division) << c.clock;
        EXPECT_EQ(timing.tempo, c.tempo) << c.clock;
        EXPECT_EQ(std::uint64_t{timing.tempo} * c.clock,
                  std::uint64_t{timing.division} * c.tickCount * 1000000)
            << c.clock;
        EXPECT_EQ(timing.errorPerTick, 0.0);
    }
    // A clock no division makes exact: the nearest map, and its error said.
    const MidiTiming rough = midiTimingFor(2457599, 4092);
    const double tick = 4092.0 / 2457599;
    EXPECT_NEAR(rough.tempo / 1e6 / rough.division, tick, 1e-9);
    EXPECT_NEAR(rough.errorPerTick, rough.tempo / 1e6 / rough.division - tick, 1e-15);
    EXPECT_NE(rough.errorPerTick, 0.0);
}

TEST(MidiPitch, NearestNoteAndTheBendToTheExactPitch) {
    struct Case {
        double hz;
        int note;
        int bend;
    };
    // clang-format off
    const Case cases[] = {
        {440.0,           69,  8192},
        {2457600.0 / 2347, 84, 8234},   // octave 4 C: 1.03 cents sharp of MIDI 84
        {2457600.0 / 311,  119, 8193},  // octave 6 B: 7902.3 Hz, a trace sharp of MIDI 119
        {440.0 * std::pow(2.0, 0.49 / 12), 69, 8192 + 2007},  // just under half way up
        {440.0 * std::pow(2.0, 0.51 / 12), 70, 8192 - 2007},  // just over: the next note, bent down
        {2457600.0 / 37,   -1,  8192},  // the silent 66 kHz of a rest
        {8.0,              0,   6651},  // 8.18 Hz is MIDI's lowest key
        {7.0,              -1,  8192},  // below it
    };
    // clang-format on
    for (const Case& c : cases) {
        const MidiPitch pitch = midiPitchFor(c.hz);
        EXPECT_EQ(pitch.note, c.note) << c.hz;
        EXPECT_EQ(pitch.bend, c.bend) << c.hz;
    }
}

std::vector<SmfNote> exported(std::initializer_list<ToneEvent> events, std::uint64_t endTick) {
    MidiExport midi(2457600, 4092);
    for (const ToneEvent& event : events) midi.onToneEvent(event);
    const auto smf = readSmf(midi.finish(endTick));
    EXPECT_TRUE(smf.has_value());
    if (!smf) return {};
    EXPECT_EQ(smf->format, 0);
    EXPECT_EQ(smf->division, 128);
    EXPECT_EQ(smf->tempo, 213125u);
    EXPECT_EQ(smf->endOfTrack, endTick);
    return smf->notes;
}

TEST(MidiExport, EachSoundingEntryIsOneNoteOfItsTicks) {
    using K = ToneEventKind;
    // A tone with its gap, a rest, the same tone twice without a gap (two notes, not one),
    // then the end's stop.
    const auto notes = exported(
        {
            {K::Note, 1, 64, 2347},
            {K::Gap, 65, 9, 37},
            {K::Note, 74, 75, 37},
            {K::Note, 149, 30, 2091},
            {K::Note, 179, 30, 2091},
            {K::Stop, 209},
            {K::Reset, 209},
        },
        300);
    const std::vector<SmfNote> expected = {
        {1, 65, 0, 84, 8234},
        {149, 179, 0, 86, midiPitchFor(2457600.0 / 2091).bend},
        {179, 209, 0, 86, midiPitchFor(2457600.0 / 2091).bend},
    };
    EXPECT_EQ(notes, expected);
}

TEST(MidiExport, AResetCutsTheSoundingNote) {
    using K = ToneEventKind;
    // ESC in the middle of a note: the reset silences it at once, the waiting note never
    // sounds; a note still sounding at the end is cut at the program's end.
    EXPECT_EQ(exported({{K::Note, 10, 100, 2347}, {K::Reset, 40}}, 50),
              (std::vector<SmfNote>{{10, 40, 0, 84, 8234}}));
    EXPECT_EQ(exported({{K::Note, 10, 100, 2347}}, 50),
              (std::vector<SmfNote>{{10, 50, 0, 84, 8234}}));
}

TEST(MidiExport, RecognizesItsFileNames) {
    for (const char* name : {"a.mid", "A.MID", "dir.x/song.midi"}) {
        EXPECT_TRUE(isMidiFileName(name)) << name;
    }
    for (const char* name : {"a.wav", "mid", "dir.mid/song", "a.mid.wav"}) {
        EXPECT_FALSE(isMidiFileName(name)) << name;
    }
}

}  // namespace
}  // namespace rumo
