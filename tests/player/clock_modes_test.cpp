// The virtual clock may run a wait's ticks one pass at a time or all at once up to the tick
// that can end it: the program must not be able to tell. Each run of the table goes both
// ways and everything a user gets is compared.

#include <gtest/gtest.h>

#include <string>

#include "whole_program.h"

namespace rumo::testing {
namespace {

// Joins the copies with nothing between them; a count of zero or less gives an empty string. In
// the table, 12 copies of the seven notes make 84 and 8 copies make 56.
std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

struct Case {
    const char* name;
    Run run;
};

// Each row sets only the Run fields that matter to it, and the rest keep the defaults Run gives
// them. Key scripts are written as tick:key pairs separated by spaces, in rising order.
const Case kCases[] = {
    {"every kind of character", {.document = "A  a\tB\x8A\xBF\x81\x40\x82\tC\r\n\r\nD"}},
    {"a bell waits for the note before it", {.document = "AB\aC\r\nD\a\r\n"}},
    {"tempo keys mid-note and at the end",
     {.document = std::string(40, 'A'), .keys = "0:up 0:up 333:down 777:down 1500:up"}},
    {"esc in mid-line", {.document = "ABCDEFGH\r\n", .keys = "200:esc"}},
    {"ctrl-c and the key prompt", {.document = "ABCDEFGH\r\n", .keys = "200:ctrl-c 900:x"}},
    {"ctrl-s until a later key", {.document = "ABCDEFGH\r\n", .keys = "100:ctrl-s 1000:x"}},
    {"ctrl-s twice", {.document = "ABCDEFGH\r\n", .keys = "100:ctrl-s 400:ctrl-s 450:x"}},
    {"ctrl-s with no key after it", {.document = "ABCDEFGH\r\nIJ\r\n", .keys = "100:ctrl-s"}},
    {"redirected output", {.document = "AB\nC\r\n\r\nD", .outputRedirected = true}},
    {"redirected input", {.document = "ABC\r\n", .inputRedirected = true, .input = "x"}},
    {"no tone output", {.document = "AB\r\nC\r\n", .sound = SoundSetting::Off}},
    {"an empty document", {.document = ""}},
    {"a missing document", {.noDocument = true}},
    {"a string longer than the queue",
     {.noDocument = true, .playString = "T200L32O5" + repeated("CDEFGAB", 12)}},
    {"a full queue and a break while waiting for room",
     {.keys = "500:ctrl-c 600:x",
      .noDocument = true,
      .playString = "T120L16" + repeated("CDEFGAB", 8)}},
    {"background play to its end", {.noDocument = true, .playString = "MBT150L8CDEFGAB>C"}},
    {"staccato and legato", {.noDocument = true, .playString = "MSL8CDEMLCDEMNP4C"}},
};

TEST(ClockModes, SteppingAndJumpingGiveTheSameRun) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The row is copied because the table is const and the second run below needs it with
        // steppingClock as the row left it. The two runs then differ in that one field.
        rumo::testing::Run stepping = c.run;
        stepping.steppingClock = true;
        const Outcome stepped = runProgramOn(stepping);
        const Outcome jumped = runProgramOn(c.run);
        EXPECT_EQ(jumped.exitCode, stepped.exitCode);
        EXPECT_EQ(jumped.direct, stepped.direct);
        EXPECT_EQ(jumped.standardOutput, stepped.standardOutput);
        EXPECT_EQ(jumped.toneLog, stepped.toneLog);
        EXPECT_EQ(jumped.toneLogAtScreenDump, stepped.toneLogAtScreenDump);
        EXPECT_EQ(jumped.screen, stepped.screen);
        EXPECT_EQ(jumped.beeper, stepped.beeper);
        // The end tick is compared too, since a jump that overshot the last wait could still leave
        // the same text and exit code.
        EXPECT_EQ(jumped.endTick, stepped.endTick);
        // Two empty tone logs would compare equal and prove nothing, so a row with sound on and a
        // document with text must have logged something. Rows with sound off, with noDocument (the
        // play strings among them) or with an empty document are exempt.
        EXPECT_FALSE(stepped.toneLog.empty() && c.run.sound == SoundSetting::On &&
                     !c.run.noDocument && !c.run.document.empty())
            << "a run that sounds nothing compares nothing";
    }
}

TEST(ClockModes, APauseNoScriptedKeyCanEndEndsAndThePlayGoesOn) {
    const Outcome plain = runProgramOn({.document = "ABCDEFGH\r\nIJ\r\n"});
    // Ctrl-S at tick 100 is the last key of the script, so nothing is left that could end the
    // pause. The run must still finish with the same notes and screen as the plain one; its end
    // tick is not compared.
    const Outcome paused = runProgramOn({.document = "ABCDEFGH\r\nIJ\r\n", .keys = "100:ctrl-s"});
    EXPECT_EQ(paused.exitCode, 0);
    EXPECT_EQ(paused.toneLog, plain.toneLog);
    EXPECT_EQ(paused.screen, plain.screen);
}

}  // namespace
}  // namespace rumo::testing
