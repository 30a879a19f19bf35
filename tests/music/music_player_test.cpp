/*
 * Plays music strings through a real MusicPlayer on a simulated timer and checks the error code,
 * the settings left behind, the tones heard and the tick at which a call returns. A string changes
 * settings and queues entries as it is parsed; starting the output and waiting are separate steps,
 * so the tests look at queued bytes, the running output and elapsed ticks one by one. Log lines
 * give the start tick, the kind, the length in ticks and the timer count, where 37 is the silent
 * count of gaps and rests.
 */
#include "music/music_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "music_fixture.h"

namespace rumo::test {
namespace {

using Lines = std::vector<std::string>;

// Three raw bytes of a variable reference.
std::string ref(std::uint8_t type, std::uint16_t location) {
    // The type comes first, then the location with its low byte first: ref(3, 0x777) is 03 77 07.
    // The types that work in these tests are 2 integer, 3 string, 4 single and 8 double.
    return std::string{static_cast<char>(type), static_cast<char>(location & 0xFF),
                       static_cast<char>(location >> 8)};
}

ByteString text(const std::string& bytes) {
    // The view carries its length, so zero bytes inside a reference, such as the high byte of
    // location 0x10, stay part of the text.
    return ByteString(std::string_view(bytes));
}

const MusicSettings kStart{};

TEST(PlayMusic, SettingsCommands) {
    struct Case {
        std::string text;
        MusicSettings expected;
    };
    // Numbers are cut to a byte before the range check: 300 - 256 = 44, -5 becomes 251, and 12345
    // - 48 * 256 = 57. Signs may pile up, each minus turning the value round, so T--200 is 200 and
    // T+-+200 is 56. Blanks between digits are skipped. > and < stop at octaves 6 and 0 without an
    // error, and 0xD4 is T with its top bit set.
    const Case cases[] = {
        {"T 120MFMNl16", {120, 16, 4, Articulation::Normal, PlayMode::Foreground}},
        {"t 125", {125, 4, 4, Articulation::Normal, PlayMode::Foreground}},
        {"T32", {32, 4, 4, Articulation::Normal, PlayMode::Foreground}},
        {"T255", {255, 4, 4, Articulation::Normal, PlayMode::Foreground}},
        {"T300", {44, 4, 4, Articulation::Normal, PlayMode::Foreground}},
        {"T-5", {251, 4, 4, Articulation::Normal, PlayMode::Foreground}},
        {"T--200", {200, 4, 4, Articulation::Normal, PlayMode::Foreground}},
        {"T+-+200", {56, 4, 4, Articulation::Normal, PlayMode::Foreground}},
        {"T 1 2\t0", {120, 4, 4, Articulation::Normal, PlayMode::Foreground}},
        {"T120;", {120, 4, 4, Articulation::Normal, PlayMode::Foreground}},
        {"T12345", {57, 4, 4, Articulation::Normal, PlayMode::Foreground}},
        {"T12345 \t ", {57, 4, 4, Articulation::Normal, PlayMode::Foreground}},
        {"T99L8O2", {99, 8, 2, Articulation::Normal, PlayMode::Foreground}},
        {"L64", {120, 64, 4, Articulation::Normal, PlayMode::Foreground}},
        {"L300", {120, 44, 4, Articulation::Normal, PlayMode::Foreground}},
        {"O6>", {120, 4, 6, Articulation::Normal, PlayMode::Foreground}},
        {"O0<", {120, 4, 0, Articulation::Normal, PlayMode::Foreground}},
        {"<<>", {120, 4, 3, Articulation::Normal, PlayMode::Foreground}},
        {"m b", {120, 4, 4, Articulation::Normal, PlayMode::Background}},
        {"MS", {120, 4, 4, Articulation::Staccato, PlayMode::Foreground}},
        {"ml", {120, 4, 4, Articulation::Legato, PlayMode::Foreground}},
        {"MLMN", {120, 4, 4, Articulation::Normal, PlayMode::Foreground}},
        {"\xD4"
         "150",
         {150, 4, 4, Articulation::Normal, PlayMode::Foreground}},
        {"", kStart},
        {" \t  ", kStart},
        {"P0", kStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        MusicRig rig;
        EXPECT_EQ(rig.play(text(c.text)), 0);
        EXPECT_EQ(rig.settings, c.expected);
        // Settings alone queue nothing, so even a foreground call returns without a tick passing.
        EXPECT_EQ(rig.tone.queuedBytes(), 0u);
        EXPECT_EQ(rig.tick(), 0u);
    }
}

TEST(PlayMusic, RejectedTexts) {
    struct Case {
        std::string text;
        ErrorCode error;
    };
    // T256 fails because it is cut to 0, but T123456 would be cut to a valid 64 and fails for its
    // sixth digit. After five digits only blanks may follow, so T12345; fails where T120; passes.
    // The top bit is ignored on a capital command letter but not on the letter after M. A
    // reference of the wrong type gives 13 even where no variable exists; an unknown type, a short
    // reference or a missing variable gives 5.
    const Case cases[] = {
        {"T31", 5},
        {"T256", 5},
        {"T", 5},
        {"TL4", 5},
        {"T;", 5},
        {"T,", 5},
        {"T+", 5},
        {"T-", 5},
        {"T-0", 5},
        {"T123456", 5},
        {"T12345;", 5},
        {"T12345C", 5},
        {"T120,", 5},
        {"O7", 5},
        {"O", 5},
        {"L0", 5},
        {"L65", 5},
        {"L", 5},
        {"N85", 5},
        {"N", 5},
        {"P65", 5},
        {"P", 5},
        {"P0.", 5},
        {"C-", 5},
        {"B#", 5},
        {"E+", 5},
        {"F-", 5},
        {"C65", 5},
        {"L4,", 5},
        {"M", 5},
        {"MX", 5},
        {"M\xC6", 5},
        {"ML;", 5},
        {",", 5},
        {"H", 5},
        {"Z", 5},
        {"1", 5},
        {"#", 5},
        {".", 5},
        {";", 5},
        {"=", 5},
        {"\x01", 5},
        {"\xC8", 5},
        {"\xE3", 5},
        {"\xA0", 5},
        {"X", 5},
        {"X" + ref(3, 0).substr(0, 2), 5},
        {"X" + ref(9, 0), 5},
        {"X" + ref(2, 0), 13},
        {"X" + ref(3, 0x777), 5},
        {"T=" + ref(3, 0), 13},
        {"T=" + ref(9, 0), 5},
        {"T=" + ref(1, 0), 5},
        {"T=\x02", 5},
        {"T=" + ref(2, 0x777), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        MusicRig rig;
        EXPECT_EQ(rig.play(text(c.text)), c.error);
        EXPECT_EQ(rig.tone.queuedBytes(), 0u);
    }
}

// Commands act as they are parsed and are not rolled back. The 20 bytes checked below are two
// notes of two entries each, 5 bytes an entry. The unchanged break count shows that the error
// leaves before the foreground wait.
TEST(PlayMusic, WhatCameBeforeAnErrorSurvivesIt) {
    MusicRig rig;
    const std::uint64_t checksBefore = rig.breakChecker.calls;
    EXPECT_EQ(rig.play("T200O2MSCDHEF"), 5);
    EXPECT_EQ(rig.settings,
              (MusicSettings{200, 4, 2, Articulation::Staccato, PlayMode::Foreground}));
    // C and D are queued, each a tone and a gap; output was not started and nothing waited.
    EXPECT_EQ(rig.tone.queuedBytes(), 20u);
    EXPECT_FALSE(rig.tone.outputRunning());
    EXPECT_EQ(rig.breakChecker.calls, checksBefore);
    EXPECT_EQ(rig.play("T40 T31"), 5);
    EXPECT_EQ(rig.settings.musicTempo, 40);
}

TEST(PlayMusic, NotesAsHeard) {
    struct Case {
        std::string text;
        Lines heard;
    };
    // Each entry starts where the last one ended: 1 + 64 = 65, 65 + 9 = 74. A sixteenth at tempo
    // 120 is 75 ticks in legato, and a dot makes it 112; the normal style splits it into tone and
    // gap with slightly less in total. A length of 0, also 256 cut to a byte, means the L setting.
    // A length written on a note holds for that note only, so D after C4 is a sixteenth again.
    const Case cases[] = {
        {"MBL16n1", {"1 note 64 37809", "65 gap 9 37", "74 stop"}},
        {"MBL16N0", {"1 note 75 37", "76 stop"}},
        {"MBL16C", {"1 note 64 2347", "65 gap 9 37", "74 stop"}},
        {"MBL16C0", {"1 note 64 2347", "65 gap 9 37", "74 stop"}},
        {"MBL16C256", {"1 note 64 2347", "65 gap 9 37", "74 stop"}},
        {"MBL16\xC3", {"1 note 64 2347", "65 gap 9 37", "74 stop"}},
        {"MBL16A-", {"1 note 64 1479", "65 gap 9 37", "74 stop"}},
        {"MBL16g #", {"1 note 64 1479", "65 gap 9 37", "74 stop"}},
        {"MBN30;8", {"1 note 130 7041", "131 gap 18 37", "149 stop"}},
        {"MBN84", {"1 note 262 311", "263 gap 37 37", "300 stop"}},
        {"MBO6B", {"1 note 262 311", "263 gap 37 37", "300 stop"}},
        {"MBMLL16C .", {"1 note 112 2347", "113 stop"}},
        {"MBT255MSL64C", {"1 note 4 2347", "5 gap 1 37", "6 stop"}},
        {"MBL16P4", {"1 note 300 37", "301 stop"}},
        {"MBP16..", {"1 note 130 37", "131 stop"}},
        {"MBMLL16C;D", {"1 note 75 2347", "76 note 75 2091", "151 stop"}},
        {"MBMLL16C4;D", {"1 note 300 2347", "301 note 75 2091", "376 stop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        MusicRig rig;
        EXPECT_EQ(rig.play(text(c.text)), 0);
        EXPECT_EQ(rig.playOut(), c.heard);
    }
}

TEST(PlayMusic, VariableReferences) {
    MusicRig rig;
    rig.variables.setInteger(0x10, 150);
    rig.variables.setInteger(0x12, -5);
    rig.variables.setInteger(0x14, 0);
    rig.variables.setSingle(0x20, Single::fromFloat(99.5f));
    rig.variables.setSingle(0x22, Single::fromFloat(-1.0f));
    rig.variables.setDouble(0x30, 1e10);
    rig.variables.setDouble(0x32, 64.5);
    rig.variables.setString(0x40, "T99");
    struct Case {
        std::string text;
        ErrorCode error;
        std::uint8_t tempo;
    };
    // Halves go to the even neighbour: 99.5 gives 100, 64.5 gives 64. -1 is cut to 255 like a
    // written number, while 1e10 fails with 6 instead of being cut. A type that differs from what
    // is stored at the location gives 13, and a failed T leaves the tempo at 120.
    const Case cases[] = {
        {"T=" + ref(2, 0x10), 0, 150},
        {"T=" + ref(2, 0x12), 0, 251},
        {"T+=" + ref(2, 0x10), 0, 150},
        {"T-=" + ref(2, 0x12), 5, 120},  // -(-5) is below 32
        {"T=" + ref(4, 0x20), 0, 100},
        {"T=" + ref(4, 0x22), 0, 255},
        {"T=" + ref(8, 0x32), 0, 64},
        {"T=" + ref(8, 0x30), 6, 120},
        {"T=" + ref(4, 0x10), 13, 120},
        {"T=" + ref(2, 0x40), 13, 120},
        {"X" + ref(3, 0x40), 0, 99},
        {"X" + ref(3, 0x40) + "L4", 0, 99},
        // A reference is a number even when it is 0; its negation is none.
        {"MBN=" + ref(2, 0x14), 0, 120},
        {"MBN-=" + ref(2, 0x14), 5, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        // The rig is shared so that the variables are set once; the settings must be put back or a
        // tempo would leak into the next case.
        rig.settings = kStart;
        EXPECT_EQ(rig.play(text(c.text)), c.error);
        EXPECT_EQ(rig.settings.musicTempo, c.tempo);
    }
}

TEST(PlayMusic, SubstringsNestFiveLevelsDeep) {
    for (const int levels : {5, 6}) {
        SCOPED_TRACE(levels);
        MusicRig rig;
        // Each text opens the next one and plays a note after it.
        for (int level = 1; level < levels; ++level) {
            // Variable n opens variable n + 1, and the last one holds only C. With five levels
            // this gives C, four Ds and E, so the fourth D starts at 1 + 4 * 75 = 301.
            rig.variables.setString(
                static_cast<std::uint16_t>(level),
                text("X" + ref(3, static_cast<std::uint16_t>(level + 1)) + "D"));
        }
        rig.variables.setString(static_cast<std::uint16_t>(levels), "C");
        const ErrorCode error = rig.play(text("MBMLL16X" + ref(3, 1) + "E"));
        if (levels == 5) {
            EXPECT_EQ(error, 0);
            const Lines heard = rig.playOut();
            // C from the innermost text, a D on the way out of each level, then E.
            ASSERT_EQ(heard.size(), 7u);
            EXPECT_EQ(heard[0], "1 note 75 2347");
            EXPECT_EQ(heard[4], "301 note 75 2091");
            EXPECT_EQ(heard[5], "376 note 75 1863");
        } else {
            EXPECT_EQ(error, kOutOfMemory);
            // No text has a note before its X, so the failure at the sixth level comes before
            // anything is queued.
            EXPECT_EQ(rig.tone.queuedBytes(), 0u);
        }
    }
}

TEST(PlayMusic, ForegroundCallsRunOneNoteAheadTickForTick) {
    // The same ticks whether each pass of the wait sleeps one tick or until the tick that can
    // end it; only the number of passes differs.
    struct Case {
        bool stepping;
        std::uint64_t checksOfSecondCall;
    };
    // clang-format off
    const Case cases[] = {
        {true, 66},  // one check on every pass of the wait (ticks 0 to 64), one at the end
        {false, 4},  // passes at ticks 0, 1 (the first entry loads) and 64, one at the end
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stepping ? "stepping" : "jumping");
        MusicRig rig;
        rig.hardware.setStepping(c.stepping);
        ASSERT_EQ(rig.play("T 120MFMNl16"), 0);
        std::vector<std::uint64_t> returnedAt;
        std::uint64_t checksOfSecondCall = 0;
        // The ticks follow from the log below: c sounds from 1 to 65, so the second call returns
        // at 64; d ends at 138, giving 137; the first rest runs from 220 to 295, giving 294.
        for (const char* music : {"o 4c", "o 4d", "o 4e", "n0n0"}) {
            const std::uint64_t checksBefore = rig.breakChecker.calls;
            ASSERT_EQ(rig.play(music), 0) << music;
            returnedAt.push_back(rig.tick());
            if (returnedAt.size() == 2) checksOfSecondCall = rig.breakChecker.calls - checksBefore;
        }
        // The first note returns at once; each later one when the previous tone has one tick
        // left; the line end when its first rest has one tick left.
        EXPECT_EQ(returnedAt, (std::vector<std::uint64_t>{0, 64, 137, 294}));
        EXPECT_EQ(checksOfSecondCall, c.checksOfSecondCall);
        EXPECT_EQ(rig.playOut(), (Lines{"1 note 64 2347", "65 gap 9 37", "74 note 64 2091",
                                        "138 gap 9 37", "147 note 64 1863", "211 gap 9 37",
                                        "220 note 75 37", "295 note 75 37", "370 stop"}));
    }
}

TEST(PlayMusic, WaitsForRoomAndRetriesOnlyWhatWasLeftOut) {
    MusicRig rig;
    // A note takes 64 + 9 = 73 ticks, so the nineteenth starts at 1 + 18 * 73 = 1315. The call
    // returns at 1378, when that tone has one tick left and the twentieth note is waiting.
    ASSERT_EQ(rig.play(text("MFL16" + std::string(20, 'C'))), 0);
    // Nineteen notes fit; the call then waits for room and finally for the queue to drain to
    // one waiting note.
    EXPECT_EQ(rig.tick(), 1u + 18 * 73 + 63);
    const Lines heard = rig.playOut();
    const auto count = [&heard](const char* kind) {
        return std::count_if(heard.begin(), heard.end(), [kind](const std::string& line) {
            return line.find(kind) != std::string::npos;
        });
    };
    // Exactly twenty of each: a retry that queued a whole note again would repeat a tone.
    EXPECT_EQ(count(" note 64 2347"), 20);
    EXPECT_EQ(count(" gap 9 37"), 20);
    EXPECT_EQ(heard.back(), std::to_string(1 + 20 * 73) + " stop");
}

TEST(PlayMusic, AFailedCallsLeftoversNeverHangALaterForegroundCall) {
    MusicRig rig;
    EXPECT_EQ(rig.play("MFL16CDH"), 5);
    EXPECT_FALSE(rig.tone.outputRunning());
    // The breaker's limit turns a wait that never ends into a failure here.
    EXPECT_EQ(rig.play(""), 0);
    // The empty foreground call has to start the output itself, then waits until C has one tick
    // left and D is next.
    EXPECT_EQ(rig.tick(), 64u);
    EXPECT_EQ(rig.playOut(), (Lines{"1 note 64 2347", "65 gap 9 37", "74 note 64 2091",
                                    "138 gap 9 37", "147 stop"}));
}

TEST(PlayMusic, BackgroundLeftoversWaitForTheNextStart) {
    MusicRig rig;
    EXPECT_EQ(rig.play("MBMLL16CDH"), 5);
    EXPECT_EQ(rig.play(""), 0);
    EXPECT_FALSE(rig.tone.outputRunning());
    // An empty background call starts nothing; queuing E does, and the older C and D are heard
    // first.
    EXPECT_EQ(rig.play("E"), 0);
    EXPECT_EQ(rig.playOut(),
              (Lines{"1 note 75 2347", "76 note 75 2091", "151 note 75 1863", "226 stop"}));
}

TEST(PlayMusic, WithoutToneOutputSettingsTakeEffectAndSoundFails) {
    // With this version start-up leaves no tone output, so whatever queues or waits fails with 5
    // while settings still change.
    MusicRig rig(platform::kTimerClockHz2457600, {10, 0});
    EXPECT_EQ(rig.play("T 120MFMNl16"), 5);  // at the foreground wait
    EXPECT_EQ(rig.settings,
              (MusicSettings{120, 16, 4, Articulation::Normal, PlayMode::Foreground}));
    EXPECT_EQ(rig.play("T200 O2 C"), 5);
    EXPECT_EQ(rig.settings.octave, 2);
    // Background mode skips the wait, so a text of settings alone succeeds; the P4 after it fails
    // because a rest has to be queued.
    EXPECT_EQ(rig.play("MB T150"), 0);
    EXPECT_EQ(rig.play("P4"), 5);
    EXPECT_EQ(rig.settings.musicTempo, 150);
}

TEST(PlayMusic, BreakDuringAWaitEndsTheCall) {
    MusicRig rig;
    rig.hardware.setStepping(true);  // a pass a tick, so the tenth pass has a known tick
    ASSERT_EQ(rig.play("L16C"), 0);
    // Set relative to the checks already made by start-up and the first call. The checker throws
    // ProgramEnd, which play() lets through since it catches only RaisedError.
    rig.breakChecker.limit = rig.breakChecker.calls + 10;
    EXPECT_THROW(rig.play("D"), ProgramEnd);
    EXPECT_EQ(rig.tick(), 9u);
}

}  // namespace
}  // namespace rumo::test
