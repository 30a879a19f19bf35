/*
 * Checks the tone output's queue, its tick-by-tick playing and its effect on the timer and beeper.
 * Notes are queued first, startOutput installs the tick handler, and each waited tick then counts
 * down the current entry or loads the next. When the queue runs out, the output stops and removes
 * its handler. Expected log lines give the tick, the kind of entry, its length in ticks and its
 * divisor.
 */
#include "music/tone_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music_fixture.h"

namespace rumo::test {
namespace {

using Lines = std::vector<std::string>;

TEST(ToneQueue, TakesThirtyEightEntriesAndAnswersFullAfter) {
    MusicRig rig;
    for (int entry = 0; entry < 38; ++entry) {
        ASSERT_EQ(rig.tone.enqueueEntry(EntryKind::Note, 1, 0), EnqueueResult::Accepted) << entry;
    }
    // An entry takes 5 bytes, so 38 of them make 190.
    EXPECT_EQ(rig.tone.queuedBytes(), 190u);
    EXPECT_EQ(rig.tone.enqueueEntry(EntryKind::Note, 1, 0), EnqueueResult::Full);
    EXPECT_EQ(rig.tone.waitingNotes(), 38);
}

TEST(ToneQueue, NineteenNormalNotesFillIt) {
    MusicRig rig;
    // A normal note of 50 units takes two entries, tone and gap, so 19 notes use all 38.
    for (int note = 0; note < 19; ++note) {
        ASSERT_EQ(rig.tone.soundNote(440, 50), SoundResult::Queued) << note;
    }
    EXPECT_EQ(rig.tone.soundNote(440, 50), SoundResult::QueueFull);
    // The refused note failed at its tone, so no half of it is left in the queue for a second try
    // to complete.
    EXPECT_FALSE(rig.tone.tonePartQueued());
    EXPECT_EQ(rig.tone.queuedBytes(), 190u);
}

// A note can be split by a full queue: its tone gets in and its gap does not. The output remembers
// this through tonePartQueued, so repeating the same call adds the missing gap and not a second
// tone.
TEST(ToneQueue, SecondTryOfANoteAddsOnlyItsGap) {
    MusicRig rig;
    for (int note = 0; note < 18; ++note)
        ASSERT_EQ(rig.tone.soundNote(440, 50), SoundResult::Queued);
    // The rest takes a single entry, which makes 18 * 2 + 1 = 37 and leaves room for exactly one
    // more.
    ASSERT_EQ(rig.tone.soundNote(0, 50), SoundResult::Queued);
    // The tone part is the 38th entry; its gap finds no room.
    EXPECT_EQ(rig.tone.soundNote(262, 50), SoundResult::QueueFull);
    EXPECT_TRUE(rig.tone.tonePartQueued());
    // Tones and rests are counted here and gaps are not: 18 notes, the rest and the half-queued
    // note.
    EXPECT_EQ(rig.tone.waitingNotes(), 20);

    rig.tone.startOutput();
    rig.tone.waitForNextTick();  // the first entry leaves the queue
    EXPECT_EQ(rig.tone.soundNote(262, 50), SoundResult::Queued);
    EXPECT_FALSE(rig.tone.tonePartQueued());
    EXPECT_EQ(rig.tone.waitingNotes(), 19);
    EXPECT_EQ(rig.tone.queuedBytes(), 190u);

    const Lines lines = rig.playOut();
    // Stops the test before the iterator arithmetic below could step in front of the first line.
    ASSERT_GE(lines.size(), 3u);
    // The last note is heard once, with its gap, and then the output stops.
    const Lines tail(lines.end() - 3, lines.end());
    // Playing starts at tick 1. Each of the 18 notes lasts 64 + 9 = 73 ticks and the rest lasts 75
    // without a gap, so the last tone loads at tick 1390.
    const std::uint64_t lastTone = 1 + 18 * 73 + 75;
    EXPECT_EQ(tail, (Lines{std::to_string(lastTone) + " note 64 9380",
                           std::to_string(lastTone + 64) + " gap 9 37",
                           std::to_string(lastTone + 73) + " stop"}));
}

TEST(ToneOutput, PlaysANoteTickForTickAndStops) {
    MusicRig rig;
    rig.tone.soundNote(65, 50);
    rig.tone.startOutput();
    EXPECT_TRUE(rig.tone.outputRunning());
    // Of the 50 units, 43 go to the tone and 6 to the gap, which gives 64 and 9 ticks. The divisor
    // is 2457600 / 65 rounded down, and the stop falls on 1 + 64 + 9 = 74.
    EXPECT_EQ(rig.playOut(), (Lines{"1 note 64 37809", "65 gap 9 37", "74 stop"}));
    EXPECT_EQ(rig.tick(), 74u);
    EXPECT_FALSE(rig.tone.outputRunning());
    EXPECT_FALSE(rig.hardware.tickHandlerInstalled());
}

TEST(ToneOutput, DivisorsAtBothClocks) {
    struct Case {
        std::uint32_t clockHz;
        std::uint16_t frequencyHz;
        std::uint16_t divisor;
    };
    // Divisors are the clock divided by the frequency, rounded down: 1996800 / 2093 gives 954.
    // Frequency 0 is a rest and gets a small divisor that depends on the clock. At the faster
    // clock 38 Hz still fits 16 bits with 64673.
    const Case cases[] = {
        {2457600, 65, 37809}, {1996800, 65, 30720}, {2457600, 2093, 1174},
        {1996800, 2093, 954}, {2457600, 7902, 311}, {1996800, 7902, 252},
        {2457600, 0, 37},     {1996800, 0, 30},     {2457600, 38, 64673},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clockHz << " Hz clock, " << c.frequencyHz << " Hz");
        MusicRig rig(c.clockHz);
        ASSERT_EQ(rig.tone.enqueueEntry(EntryKind::Note, 2, c.frequencyHz),
                  EnqueueResult::Accepted);
        rig.tone.startOutput();
        EXPECT_EQ(rig.playOut(), (Lines{"1 note 3 " + std::to_string(c.divisor), "4 stop"}));
    }
}

TEST(ToneOutput, RefusesFrequenciesTooLowForTheDivisor) {
    MusicRig rig;
    // 2457600 / 37 is 66421, more than a 16-bit divisor holds. Enqueueing reports this as a
    // result, while soundNote turns it into a raised error; neither leaves anything in the queue.
    EXPECT_EQ(rig.tone.enqueueEntry(EntryKind::Note, 10, 37), EnqueueResult::Refused);
    EXPECT_EQ(rig.tone.enqueueEntry(EntryKind::Note, 10, 1), EnqueueResult::Refused);
    try {
        rig.tone.soundNote(37, 10);
        ADD_FAILURE() << "no error";
    } catch (const RaisedError& error) {
        EXPECT_EQ(error.code, kIllegalFunctionCall);
    }
    EXPECT_EQ(rig.tone.queuedBytes(), 0u);
}

TEST(ToneOutput, StartAndResetProgramTheTimer) {
    MusicRig rig(platform::kTimerClockHz1996800);
    // Read before the output starts, because a reset has to put this count back.
    const std::uint16_t startupCount = rig.hardware.timerCounter0();
    EXPECT_EQ(rig.tone.tickCount(), 3325);
    rig.tone.soundNote(440, 200);
    rig.tone.startOutput();
    EXPECT_EQ(rig.hardware.timerCounter0(), 3325);
    EXPECT_TRUE(rig.hardware.tickHandlerInstalled());
    // The tone part of 200 units lasts 262 ticks, so ten ticks end well inside it with the gate
    // still on.
    for (int tick = 0; tick < 10; ++tick) rig.tone.waitForNextTick();
    EXPECT_TRUE(rig.hardware.beeperState().gate);

    // Cut off in the middle of the note.
    rig.tone.resetOutput();
    rig.log.drain();
    EXPECT_EQ(rig.sink.lines.back(), "10 reset");
    EXPECT_FALSE(rig.tone.outputRunning());
    EXPECT_FALSE(rig.hardware.tickHandlerInstalled());
    EXPECT_EQ(rig.hardware.timerCounter0(), startupCount);
    EXPECT_EQ(rig.hardware.beeperState(), (platform::BeeperState{false, 998}));
    EXPECT_EQ(rig.tone.queuedBytes(), 0u);
    EXPECT_EQ(rig.tone.waitingNotes(), 0);
    EXPECT_EQ(rig.tone.ticksLeft(), 0);
}

TEST(ToneOutput, IsBusyWhileTwoNotesWaitOrTwoTicksRemain) {
    MusicRig rig;
    rig.tone.enqueueEntry(EntryKind::Note, 2, 0);  // 3 ticks
    EXPECT_FALSE(rig.tone.isBusy()) << "one waiting, nothing sounding";
    rig.tone.enqueueEntry(EntryKind::Note, 2, 0);
    EXPECT_TRUE(rig.tone.isBusy()) << "two waiting";
    rig.tone.startOutput();
    struct Step {
        std::uint16_t ticksLeft;
        bool busy;
    };
    // The first rest loads on tick 1 and counts down; one rest still waits behind it.
    const Step steps[] = {{3, true}, {2, true}, {1, false}};
    for (const Step& step : steps) {
        rig.tone.waitForNextTick();
        // With a single note waiting, the answer depends on ticksLeft alone: busy at 2 or more,
        // free at 1.
        ASSERT_EQ(rig.tone.waitingNotes(), 1);
        EXPECT_EQ(rig.tone.ticksLeft(), step.ticksLeft);
        EXPECT_EQ(rig.tone.isBusy(), step.busy) << "tick " << rig.tick();
    }
}

TEST(ToneOutput, UnavailableOutputFailsAndTouchesNothing) {
    struct Case {
        const char* name;
        platform::DosVersion version;
        SoundSetting sound;
    };
    const Case cases[] = {
        {"version 10", {10, 0}, SoundSetting::On},
        {"sound off", {3, 30}, SoundSetting::Off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusicRig rig(platform::kTimerClockHz2457600, c.version, c.sound);
        const std::uint16_t counter = rig.hardware.timerCounter0();
        EXPECT_FALSE(rig.tone.available());
        EXPECT_EQ(rig.tone.enqueueEntry(EntryKind::Note, 10, 440), EnqueueResult::Refused);
        // Even a rest raises the error, though it needs no sound.
        EXPECT_THROW(rig.tone.soundNote(0, 10), RaisedError);
        EXPECT_THROW(rig.tone.startOutput(), RaisedError);
        EXPECT_THROW(rig.tone.isBusy(), RaisedError);
        EXPECT_THROW(rig.tone.foregroundWait(), RaisedError);
        // In background mode foregroundWait returns without the error it raised just above for the
        // same output.
        rig.settings.playMode = PlayMode::Background;
        EXPECT_NO_THROW(rig.tone.foregroundWait());
        rig.tone.resetOutput();
        rig.log.drain();
        EXPECT_TRUE(rig.sink.lines.empty());
        EXPECT_EQ(rig.hardware.timerCounter0(), counter);
        EXPECT_EQ(rig.hardware.beeperState(), platform::BeeperState{});
    }
}

TEST(ToneOutput, StartUpResetGivesTheStartSettings) {
    MusicRig rig;
    // Each field differs from its start value, so a setting the reset left alone would show up in
    // the comparison.
    rig.settings = MusicSettings{200, 16, 1, Articulation::Legato, PlayMode::Background};
    rig.tone.resetAtStartUp();
    EXPECT_EQ(rig.settings, (MusicSettings{120, 4, 4, Articulation::Normal, PlayMode::Foreground}));
}

}  // namespace
}  // namespace rumo::test
