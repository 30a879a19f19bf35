// The whole program on the simulated machine: small documents and key scripts, and what a
// user gets from each: the screen, the sound (as the tone log), the messages and the exit code.

#include "whole_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "platform/common/text_conversion.h"
#include "player/player.h"
#include "runtime/error_state.h"

namespace rumo::testing {
namespace {

// Divisors at 2457600 Hz of the notes these documents sound.
constexpr int kG6 = 391;    // "A"
constexpr int kF6 = 439;    // "B", "C"
constexpr int kE6 = 465;    // "a"
constexpr int kB5 = 622;    // the full-width blank
constexpr int kN1 = 37809;  // control characters and kanji
// Line-end rests are logged as note lines with this divisor, the same one the gaps carry, so the
// divisor is what tells a rest from a sounded tone.
constexpr int kRest = 37;

// One note or gap line of the tone log without its starting tick, so runs whose timing has shifted
// can still be compared by length and pitch.
struct Tone {
    int ticks;
    int divisor;
};

// The tones of a tone log (notes that are not rests), in order.
std::vector<int> toneDivisors(const std::string& log) {
    std::vector<int> divisors;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        unsigned long long tick = 0;
        int ticks = 0;
        int divisor = 0;
        // The literal word in the format makes gap, stop and reset lines yield fewer than three
        // values. "1 note 64 391" gives 391; "74 note 75 37" parses too but is dropped as a rest.
        if (std::sscanf(line.c_str(), "%llu note %d %d", &tick, &ticks, &divisor) == 3 &&
            divisor != kRest) {
            divisors.push_back(divisor);
        }
    }
    return divisors;
}

// Collects the log lines of one kind, "note" or "gap", in order. Rests stay in, unlike in
// toneDivisors, so a caller counting back from the end must allow for them. The kind becomes part
// of a scanf format and so must not contain a percent sign.
std::vector<Tone> entries(const std::string& log, const char* kind) {
    std::vector<Tone> result;
    std::istringstream lines(log);
    std::string pattern = std::string("%llu ") + kind + " %d %d";
    for (std::string line; std::getline(lines, line);) {
        unsigned long long tick = 0;
        Tone tone{};
        if (std::sscanf(line.c_str(), pattern.c_str(), &tick, &tone.ticks, &tone.divisor) == 3) {
            result.push_back(tone);
        }
    }
    return result;
}

// Expected texts are written in UTF-8 here, while the system's messages are Shift-JIS bytes. The
// command tail's conversion serves to bring them to the same form.
std::string sjis(const std::string& utf8) {
    return platform::commandTailToShiftJis(utf8);
}

// The row as shown, without the blanks at its end.
std::string row(const Outcome& o, int number) {
    // Rows count from 1, as on the screen. A number past the dump makes at() throw, which fails
    // the test instead of reading outside the vector.
    std::string text = o.screenRows.at(static_cast<std::size_t>(number - 1));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Only ASCII blanks were cut, so a full-width blank at the end would remain.
    return text;
}

// Builds the address a report names for a failure in this statement: the statement's start plus
// the fixed distance to its fail point. Taking the start from the player's own table keeps the
// expectations right when statements are added or moved.
std::string address(PlayerStep step) {
    char text[16];
    std::snprintf(
        text, sizeof text, "%04X:%04X", kPlayerCodeSegment,
        playerCodeUnit().statements[static_cast<std::size_t>(step)].startOffset + kFailPointOffset);
    return text;
}

// The expected report for a failure inside a player statement, byte for byte. It opens with its
// own CR LF, so on a fresh screen the message stands in row 2. The module name is padded to eight
// characters, which gives the wide space before "at".
std::string report(const std::string& message, PlayerStep step) {
    return "\r\n" + sjis(message) + "\r\nline=0  module=RUMO     at address " + address(step) +
           "\r\n";
}

// Because it begins with CR LF and a report ends with one, a blank row separates the two; after
// "*Break*", which has no line end, the prompt simply takes the next row.
const std::string kPrompt = "\r\n" + sjis("何かキーを押してください") + "\r\n";

// Checks pitch and screen together for one small document per rule. The tones leave out rests, and
// an empty list of rows means the screen is not compared, as for the bad pair.
TEST(WholeProgram, EachKindOfCharacterSoundsAndPrintsByItsRule) {
    // Some documents are split into two literals because a hex escape takes in every hex digit
    // that follows: without the split, the "a" after BF would become part of the escape.
    struct Case {
        const char* name;
        std::string document;
        std::vector<int> tones;
        std::vector<std::string> rows;  // rows 2.. of the screen
    };
    // clang-format off
    const Case cases[] = {
        {"letters", "AB C\r\n", {kG6, kF6, kF6}, {"AB C"}},
        {"blanks sound nothing", "A  a\r\n", {kG6, kE6}, {"A  a"}},
        {"a TAB sounds n1 and moves to the next stop", "A\tB\r\n", {kG6, kN1, kF6}, {"A       B"}},
        {"kanji sound n1", "\x8A\xBF" "a\r\n", {kN1, kE6}, {"漢a"}},
        {"a full-width blank sounds", "\x81\x40" "A\r\n", {kB5, kG6}, {"　A"}},
        {"a bad pair sounds as the character before it", "A\x82\tB\r\n", {kG6, kG6, kF6}, {}},
        {"a lone lead byte at the line's end is neither sounded nor printed", "A\x82\r\nB\r\n",
         {kG6, kF6}, {"A", "B"}},
        {"LF alone stays in the line", "A\nB\n", {kG6, kN1, kF6, kN1}, {"A", "B"}},
        {"an empty line sounds only its rests", "A\r\n\r\nB", {kG6, kF6}, {"A", "", "B"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = runProgramOn({.document = c.document});
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(toneDivisors(o.toneLog), c.tones);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            // The banner holds row 1, so the first expected row is compared with row 2.
            EXPECT_EQ(row(o, static_cast<int>(i) + 2), c.rows[i]) << "row " << i + 2;
        }
    }
}

// Compares the whole log, so a shift of a single tick fails. The starts add up: 1 + 64 = 65 for
// the gap, + 9 = 74 for the first rest, + 75 = 149 for the second, + 75 = 224 for B. After B a
// full rest would run to 297 + 75 = 372, but the reset comes at 371, so B's second rest is not
// logged.
TEST(WholeProgram, EveryNoteIsASixteenthAtTempo120AndEveryLineEndsWithTwoRests) {
    Outcome o = runProgramOn({.document = "A\r\nB\r\n"});
    // A's tone and gap, the line's two rests, then B; the last rest is cut by the end.
    EXPECT_EQ(o.toneLog,
              "0 reset\n"
              "1 note 64 391\n65 gap 9 37\n74 note 75 37\n149 note 75 37\n"
              "224 note 64 439\n288 gap 9 37\n297 note 75 37\n371 reset\n");
}

// The name is padded to 35 columns and the title takes the other 45 of the 80. SONG.TXT has 8
// bytes, hence the 27 blanks.
TEST(WholeProgram, TheBannerFillsTheFirstRowInCyanWhenTheNameHas35BytesOrFewer) {
    Outcome o = runProgramOn({.document = "A\r\n"});
    const std::string title = " rumo 文章を音楽に  ↑速く  ↓遅く  ESC 終了 ";
    // Ties the UTF-8 title written here to the program's own Shift-JIS constant, so a changed
    // banner fails at this line and not in the screen comparison below.
    ASSERT_EQ(kBannerTitle.str(), sjis(title));
    EXPECT_EQ(o.screenRows[0], "SONG.TXT" + std::string(27, ' ') + title);
    // The dump lists the text rows first and then as many rows of attributes, two hex digits a
    // cell, so the halfway index is the attribute row of the banner.
    const std::size_t lines = o.screenRows.size() / 2;
    // The replace swaps out all 160 characters, which leaves A5 for each of the 80 cells.
    EXPECT_EQ(o.screenRows[lines], std::string(160, 'A').replace(0, 160, [] {
        std::string hex;
        for (int i = 0; i < 80; ++i) hex += "A5";
        return hex;
    }()));
    // The next row starts with another attribute, which shows that the banner's does not run on
    // below it.
    EXPECT_EQ(o.screenRows[lines + 1].substr(0, 2), "E1");
}

// Tests both sides of the limit with detours to the same file. The current directory is C:\MUSIC,
// so "..\MUSIC\" and ".\" lead back to it. The lengths are 9 + 9 × 2 + 8 = 35 and 9 + 9 + 5 × 2 +
// 8 = 36.
TEST(WholeProgram, ANameOf35BytesMeetsTheTitleAnd36BytesLosesTheBanner) {
    std::string name35 = "..\\MUSIC\\";
    for (int i = 0; i < 9; ++i) name35 += ".\\";
    name35 += "SONG.TXT";
    std::string name36 = "..\\MUSIC\\..\\MUSIC\\.\\.\\.\\.\\.\\SONG.TXT";
    // The cases are worth something only at exactly these lengths, so a change to the names must
    // stop the test here.
    ASSERT_EQ(name35.size(), 35u);
    ASSERT_EQ(name36.size(), 36u);

    Outcome at35 = runProgramOn({.document = "A\r\n", .tail = name35});
    // The machine shows 5Ch as the yen sign.
    std::string shown35;
    // The yen sign takes more than one byte in UTF-8, so each backslash is replaced by a string
    // and not by a single character.
    for (char c : name35) shown35 += c == '\\' ? std::string("¥") : std::string(1, c);
    EXPECT_EQ(at35.screenRows[0], shown35 + " rumo 文章を音楽に  ↑速く  ↓遅く  ESC 終了 ");
    EXPECT_EQ(row(at35, 2), "A");

    // With no banner the document moves up to row 1. The rest of the play is unaffected: the note
    // sounds and the exit code is 0.
    Outcome at36 = runProgramOn({.document = "A\r\n", .tail = name36});
    EXPECT_EQ(row(at36, 1), "A");
    EXPECT_EQ(toneDivisors(at36.toneLog), std::vector<int>{kG6});
    EXPECT_EQ(at36.exitCode, 0);
}

// The comparison stops at the first escape byte, so it covers what was written before any control
// sequence. If there is none, find gives npos and substr keeps the whole text.
TEST(WholeProgram, AMissingDocumentIsReportedBeforeTheScreenIsCleared) {
    Outcome o = runProgramOn({.noDocument = true});
    EXPECT_EQ(o.direct.substr(0, o.direct.find('\x1B')),
              report("ファイルが見つかりません(ERR=53)", PlayerStep::OpenDocument) + kPrompt);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(toneDivisors(o.toneLog), std::vector<int>{});
}

TEST(WholeProgram, TheScreenShowsTheSystemsMessagesAsTheHostDrawsThem) {
    // A report before the screen is cleared starts at the top; the break message follows
    // the text where the break came. The key prompt comes below each.
    Outcome missing = runProgramOn({.noDocument = true});
    EXPECT_EQ(row(missing, 1), "");
    EXPECT_EQ(row(missing, 2), "ファイルが見つかりません(ERR=53)");
    EXPECT_EQ(row(missing, 3),
              "line=0  module=RUMO     at address " + address(PlayerStep::OpenDocument));
    // Row 4 is blank, from the report's closing CR LF followed by the prompt's opening one.
    EXPECT_EQ(row(missing, 5), "何かキーを押してください");

    Outcome broken = runProgramOn({.document = "ABCDEFGH\r\n", .keys = "200:ctrl-c"});
    EXPECT_TRUE(row(broken, 2).ends_with("*Break*")) << row(broken, 2);
    // The first character that is not one of the document's letters must be the star, so nothing,
    // not even a blank, stands between the text and the message.
    EXPECT_EQ(row(broken, 2).find_first_not_of("ABCDEFGH"), row(broken, 2).find('*'));
    EXPECT_EQ(row(broken, 3), "何かキーを押してください");
}

// The failed read is error 62, which the handler does not resume from. Its end call then fails
// with error 19, printed as 17, so the report names the handler's end statement and not the read.
TEST(WholeProgram, AnEmptyDocumentShowsTheBannerThenEndsWithTheCannotContinueReport) {
    Outcome o = runProgramOn({.document = ""});
    EXPECT_EQ(o.screenRows[0].substr(0, 8), "SONG.TXT");
    EXPECT_EQ(o.direct.substr(0, o.direct.find('\x1B')),
              report("継続できません(ERR=17)", PlayerStep::HandlerEnd) + kPrompt);
    EXPECT_EQ(o.exitCode, 1);
}

TEST(WholeProgram, TheTempoKeysChangeTheNotesAndStopAtTheirLimits) {
    // Each character's poll takes one key, so sixty characters leave room for the 30 or 20 presses
    // and for notes at the final tempo after them.
    std::string document(60, 'A');
    // Writes a key script such as "0:up 0:up ". Presses that share a tick wait in line and take
    // effect one by one as the play polls.
    auto presses = [](const char* key, int count, int tick) {
        std::string script;
        for (int i = 0; i < count; ++i) script += std::to_string(tick) + ":" + key + " ";
        return script;
    };
    struct Case {
        const char* name;
        std::string keys;
        Tone lastTone;
        Tone lastGap;
    };
    // clang-format off
    const Case cases[] = {
        // 28 presses reach 255 and one more stays there.
        {"up to 255 and beyond", presses("up", 15, 0) + presses("up", 15, 2000), {30, 391}, {3, 37}},
        // 17 presses reach 35, the 18th gives 32, more stay there.
        {"down to 32 and beyond", presses("down", 15, 0) + presses("down", 5, 6000), {244, 391},
         {34, 37}},
        {"no key", "", {64, 391}, {9, 37}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = runProgramOn({.document = document, .keys = c.keys});
        // The end cuts the second line-end rest, so the list closes with the last tone and one
        // rest. That is why the tone is found two from the end.
        std::vector<Tone> tones = entries(o.toneLog, "note");
        std::vector<Tone> gaps = entries(o.toneLog, "gap");
        // Without this stop, back() on an empty list would be undefined.
        ASSERT_FALSE(gaps.empty());
        // The last tone before the line's rests.
        Tone last = tones.at(tones.size() - 2);
        EXPECT_EQ(last.ticks, c.lastTone.ticks);
        EXPECT_EQ(last.divisor, c.lastTone.divisor);
        EXPECT_EQ(gaps.back().ticks, c.lastGap.ticks);
        // A tempo key changes lengths only: all sixty characters still sound.
        EXPECT_EQ(toneDivisors(o.toneLog).size(), 60u);
    }
}

// The first status gives the start tempo once the document is open, which is why a missing
// document leaves the list empty. A tempo key then adds one with the same name: up takes 120 to
// 125 and down brings it back, while x adds none.
TEST(WholeProgram, ThePlayTellsItsDocumentAndEveryTempoChange) {
    using Statuses = std::vector<std::pair<std::string, int>>;
    struct Case {
        const char* name;
        // The name is qualified because a test body is a member of a class derived from
        // GoogleTest's Test, which has a member function Run that would be found first.
        rumo::testing::Run run;
        Statuses statuses;
    };
    // clang-format off
    const Case cases[] = {
        {"no key", {.document = "ABCD\r\n"}, {{"SONG.TXT", 120}}},
        // A key that changes nothing (the clamp at 255 aside) tells nothing new.
        {"up, down, another key",
         {.document = "ABCDEFGH\r\n", .keys = "0:up 200:down 400:x"},
         {{"SONG.TXT", 120}, {"SONG.TXT", 125}, {"SONG.TXT", 120}}},
        {"no document: nothing to tell", {.noDocument = true}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runProgramOn(c.run).statuses, c.statuses);
    }
}

TEST(WholeProgram, EscEndsInMidLineAtOnceAndQuietly) {
    // A note and its gap take 64 + 9 = 73 ticks, so A, B and C start at ticks 1, 74 and 147, and
    // the key at 200 falls within C. That is why the last logged note must be 439 and not a rest's
    // 37.
    Outcome o = runProgramOn({.document = "ABCDEFGH\r\n", .keys = "200:esc"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.direct.find("\r\n"), std::string::npos);  // no message, no prompt
    const std::string text = row(o, 2);
    EXPECT_GT(text.size(), 1u);
    // Fewer than eight letters proves that the line was broken off. The exact count is left open;
    // the next check asks only for an unchanged beginning of the line.
    EXPECT_LT(text.size(), 8u);
    EXPECT_EQ(text, std::string("ABCDEFGH").substr(0, text.size()));
    // No line-end rests were queued, and the end silenced the beeper.
    EXPECT_EQ(entries(o.toneLog, "note").back().divisor, kF6);
    EXPECT_NE(o.toneLog.rfind(" reset\n"), std::string::npos);
    // The reset is logged as the end stops the sound, before the rest of the end runs, so a
    // reader following the log learns when the sound stopped.
    EXPECT_TRUE(o.toneLogAtScreenDump.ends_with(" reset\n")) << o.toneLogAtScreenDump;
}

// The message carries no line end of its own, so it stands right behind the printed text. A break
// has the exit code of a normal end, although it shows the prompt.
TEST(WholeProgram, CtrlCBreaksWithTheMessageAndThePrompt) {
    Outcome o = runProgramOn({.document = "ABCDEFGH\r\n", .keys = "200:ctrl-c"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.direct.substr(0, o.direct.find('\x1B')), "*Break*" + kPrompt);
    EXPECT_LT(toneDivisors(o.toneLog).size(), 8u);
}

TEST(WholeProgram, CtrlSPausesUntilTheNextKeyWhichIsUsedUp) {
    Outcome plain = runProgramOn({.document = "ABCDEFGH\r\n"});
    // All eight notes and both rests last 8 × 73 + 2 × 75 = 734 ticks, so whatever was queued at
    // tick 100 has run out long before the x at 1000.
    Outcome paused = runProgramOn({.document = "ABCDEFGH\r\n", .keys = "100:ctrl-s 1000:x"});
    // Equal tones show that the pause neither loses nor repeats a note. The x that ends it has no
    // further effect.
    EXPECT_EQ(toneDivisors(paused.toneLog), toneDivisors(plain.toneLog));
    EXPECT_EQ(row(paused, 2), "ABCDEFGH");
    // The queue ran dry during the pause, and the music went on after it.
    EXPECT_NE(paused.toneLog.find(" stop\n"), std::string::npos);
    EXPECT_EQ(plain.toneLog.find(" stop\n"), std::string::npos);
    EXPECT_EQ(paused.exitCode, 0);
}

// A lone LF goes out as CR LF, and the last line gets a line end that the document lacks. The
// banner goes to the output too, and the screen stays empty.
TEST(WholeProgram, RedirectedOutputGetsTheTextWithCrLfAndNoPrompt) {
    Outcome o = runProgramOn({.document = "AB\nC\r\n\r\nD", .outputRedirected = true});
    EXPECT_EQ(o.standardOutput,
              "SONG.TXT" + std::string(27, ' ') + kBannerTitle.str() + "\r\nAB\r\nC\r\n\r\nD\r\n");
    EXPECT_EQ(row(o, 1), "");

    Outcome failing = runProgramOn({.document = "", .outputRedirected = true});
    // The report bypasses the redirection. The whole text is compared here, so neither a prompt
    // nor a control sequence may follow it.
    EXPECT_EQ(failing.direct, report("継続できません(ERR=17)", PlayerStep::HandlerEnd));
}

TEST(WholeProgram, RedirectedInputEndsTheProgramAtItsEnd) {
    // The first poll takes the one byte; the second finds the end while B still waits.
    Outcome o = runProgramOn({.document = "ABC\r\n", .inputRedirected = true, .input = "x"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(toneDivisors(o.toneLog), std::vector<int>{kG6});
    // B was printed before the poll that found the end, and its note had not started, so the
    // screen is one character ahead of the sound.
    EXPECT_EQ(row(o, 2), "AB");
}

// The exit code is 1 for the ends that report an error and 0 for the others, a break and the
// silent exit on a very old system included. Version {2, 1} means 2.01, which is below 2.10.
TEST(WholeProgram, EachKindOfEndHasItsExitStatus) {
    struct Case {
        const char* name;
        rumo::testing::Run run;
        int exitCode;
        bool reported;  // an error report in the system's messages
    };
    // clang-format off
    const Case cases[] = {
        {"the document played to its end", {.document = "AB\r\n"}, 0, false},
        {"ESC", {.document = "ABCDEFGH\r\n", .keys = "200:esc"}, 0, false},
        {"a break, then a key", {.document = "ABCDEFGH\r\n", .keys = "200:ctrl-c 2000:x"}, 0,
         false},
        {"an end asked for from outside", {.document = "ABCDEFGH\r\n", .endRequestAtStart = true},
         0, false},
        {"the end of redirected input", {.document = "ABC\r\n", .inputRedirected = true}, 0,
         false},
        {"a missing document", {.noDocument = true}, 1, true},
        {"an empty document (the error-19 end)", {.document = ""}, 1, true},
        {"the error-19 end with output redirected", {.document = "", .outputRedirected = true}, 1,
         true},
        {"a system older than 2.10", {.document = "AB\r\n", .version = {2, 1}}, 1, true},
        {"a system older than 2.0 leaves without a word", {.document = "AB\r\n", .version = {1, 25}},
         0, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = runProgramOn(c.run);
        EXPECT_EQ(o.exitCode, c.exitCode);
        // The message about the system's version carries no error number, so it is recognised by
        // its own words.
        EXPECT_EQ(o.direct.find("(ERR=") != std::string::npos ||
                      o.direct.find("MS-DOS") != std::string::npos,
                  c.reported)
            << o.direct;
    }
}

// The pending error is the one the program ended with; the handled error is the one its handler
// was working on. An empty document sets both: 62 was handled, and the end call left the
// cannot-continue error pending.
TEST(WholeProgram, EachKindOfEndTellsTheHostWhatEndedIt) {
    struct Case {
        const char* name;
        rumo::testing::Run run;
        ErrorCode pendingError;
        ErrorCode handledError;
        // A name without an extension is expected in capitals with .TXT added, while the long one
        // stays as typed. It is empty when a music string is played or the end comes before a
        // document is named.
        std::string documentName;
        // True just for the runs that played the document to its last character; ESC and a break
        // leave it false although their exit code is 0.
        bool documentEnded;
    };
    const std::string longName = "..\\MUSIC\\..\\MUSIC\\.\\.\\.\\.\\.\\SONG.TXT";
    // clang-format off
    const Case cases[] = {
        {"the document played to its end", {.document = "AB\r\n"}, 0, 0, "SONG.TXT", true},
        // Error 5 skips only the banner: nothing is left pending.
        {"a name too long for the banner", {.document = "AB\r\n", .tail = longName}, 0, 0, longName,
         true},
        {"ESC", {.document = "ABCDEFGH\r\n", .keys = "200:esc"}, 0, 0, "SONG.TXT", false},
        {"a break", {.document = "ABCDEFGH\r\n", .keys = "200:ctrl-c 2000:x"}, kBreakMarker, 0,
         "SONG.TXT", false},
        {"an end asked for from outside", {.document = "ABCDEFGH\r\n", .endRequestAtStart = true},
         0, 0, "", false},
        {"a missing document", {.tail = "nosuch", .noDocument = true}, 53, 0, "NOSUCH.TXT", false},
        {"an empty document", {.document = ""}, kCannotContinue, 62, "SONG.TXT", false},
        {"a music string", {.playString = "T120CDE"}, 0, 0, "", false},
        {"a bad music string", {.playString = "XYZ"}, 5, 0, "", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramEnding ending = runProgramOn(c.run).ending;
        EXPECT_EQ(ending.pendingError, c.pendingError);
        EXPECT_EQ(ending.handledError, c.handledError);
        EXPECT_EQ(ending.documentName, c.documentName);
        EXPECT_EQ(ending.documentEnded, c.documentEnded);
    }
}

// One press adds 5, so sixteen give 120 + 80 = 200. Once both runs are at that tempo their notes
// must agree in length and divisor.
TEST(WholeProgram, AStartTempoSoundsAsTheUpKeyPressedUntilThatTempo) {
    const std::string document(60, 'A');
    const Outcome atStart = runProgramOn({.document = document, .startTempo = 200});
    // Sixteen presses from 120 reach 200; each character's poll takes one of them.
    std::string presses;
    for (int i = 0; i < 16; ++i) presses += "0:up ";
    const Outcome pressed = runProgramOn({.document = document, .keys = presses});
    const std::vector<Tone> started = entries(atStart.toneLog, "note");
    const std::vector<Tone> reached = entries(pressed.toneLog, "note");
    // The loop indexes both lists by the same number, so unequal lengths must stop the test first.
    ASSERT_EQ(started.size(), reached.size());
    // The note queued behind the sixteenth press still has the old length.
    for (std::size_t i = 18; i < started.size(); ++i) {
        EXPECT_EQ(started[i].ticks, reached[i].ticks) << "note " << i;
        EXPECT_EQ(started[i].divisor, reached[i].divisor) << "note " << i;
    }
    const std::vector<Tone> at120 = entries(runProgramOn({.document = document}).toneLog, "note");
    // The tempo must hold from the very first note, which the loop above does not cover because it
    // skips the notes where the other run is still speeding up.
    EXPECT_LT(started.front().ticks, at120.front().ticks);
    EXPECT_EQ(atStart.statuses.front(), (std::pair<std::string, int>{"SONG.TXT", 200}));
    // The tempo keys go on from there.
    Outcome faster = runProgramOn({.document = document, .keys = "0:up", .startTempo = 250});
    EXPECT_EQ(faster.statuses.back().second, 255);
}

// Equal logs mean equal timing as well as equal pitch, so the option must act exactly like a T
// command at the front of the string.
TEST(WholeProgram, AStartTempoIsTheTempoOfAMusicStringThatSetsNone) {
    EXPECT_EQ(runProgramOn({.playString = "CDE", .startTempo = 200}).toneLog,
              runProgramOn({.playString = "T200CDE"}).toneLog);
    // The string's own tempo wins.
    EXPECT_EQ(runProgramOn({.playString = "T90CDE", .startTempo = 200}).toneLog,
              runProgramOn({.playString = "T90CDE"}).toneLog);
}

// Turning the sound off must not change what is printed or how the program ends.
TEST(WholeProgram, WithoutToneOutputTheDocumentIsPrintedInSilence) {
    Outcome o = runProgramOn({.document = "AB\r\nC\r\n", .sound = SoundSetting::Off});
    EXPECT_EQ(toneDivisors(o.toneLog), std::vector<int>{});
    EXPECT_EQ(row(o, 2), "AB");
    EXPECT_EQ(row(o, 3), "C");
    EXPECT_EQ(o.exitCode, 0);
}

}  // namespace
}  // namespace rumo::testing
