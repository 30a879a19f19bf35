/*
 * Checks the string helpers on plain bytes and on Shift-JIS text, where a character takes one or
 * two bytes. Positions count from 1, and some helpers count bytes while others count characters,
 * so many cases place a double-byte pair, or half of one, where the two differ. Arguments out of
 * range must raise kIllegalFunctionCall, which raisedBy turns into a value to compare. Character
 * codes are tested in both directions, from string to code and back.
 */
#include "document/strings.h"

#include <gtest/gtest.h>

#include "document/command_tail.h"
#include "platform/shift_jis.h"
#include "platform/sim/sim_system.h"
#include "tests/support/raised.h"

namespace rumo {

namespace shift_jis = platform::shift_jis;
namespace {

using testing::raisedBy;

// Three characters in four bytes: B is character 3 but byte 4. The literal is split because B is a
// hex digit and would otherwise join the escape before it.
const ByteString kMixed =
    "A\x82\xA0"
    "B";  // A, hiragana a, B

TEST(CommandTail, SkipsLeadingBlanksStopsAtCrOrNulAndUppercasesSingleBytes) {
    struct Case {
        std::string typed;
        ByteString tail;
    };
    // Only the plain blank is skipped at the front; a tab or the full-width blank 81 40 stops the
    // skipping. In "\x82\rx" the CR ends the tail even though it follows a lead byte, which then
    // stands alone.
    const Case cases[] = {
        {"", ""},
        {"    ", ""},
        {"  song", "SONG"},
        {"song ", "SONG "},
        {"a b", "A B"},
        {"\tsong", "\tSONG"},
        {"\x81\x40song", "\x81\x40SONG"},
        {"\x82\x61x", "\x82\x61X"},  // a trail byte in a-z stays as it is
        {"ab\rcd", "AB"},
        {std::string("ab\0cd", 5), "AB"},
        {"\x82\rx", "\x82"},
    };
    for (const Case& c : cases) {
        platform::SimSystem system(c.typed);
        EXPECT_EQ(commandTail(system), c.tail) << "tail '" << c.typed << "'";
    }
}

TEST(CommandTail, IsReadAgainAtEveryCall) {
    platform::SimSystem system("one");
    EXPECT_EQ(commandTail(system), ByteString("ONE"));
    system.setCommandTail("two");
    EXPECT_EQ(commandTail(system), ByteString("TWO"));
}

TEST(TrimLeadingBlanks, RemovesHalfAndFullWidthBlanksOnlyAtTheFront) {
    struct Case {
        ByteString text;
        ByteString trimmed;
    };
    // 81 41 shares its lead byte with the full-width blank 81 40, so both bytes must match before
    // anything is removed. A lone 81 at the end stays.
    const Case cases[] = {
        {"\x81\x40 AB", "AB"},
        {"\x81\x40\x81\x40", ""},
        {"   ", ""},
        {"\tAB", "\tAB"},
        {" AB  ", "AB  "},
        {"  \x81", "\x81"},
        {"\x81\x41 A", "\x81\x41 A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimLeadingBlanks(c.text), c.trimmed) << c.text.str();
    }
}

TEST(FindSubstring, GivesTheFirstBytePositionOrZero) {
    EXPECT_EQ(findSubstring("SONG.TXT", "."), 5);
    EXPECT_EQ(findSubstring("A.B.C", "."), 2);
    EXPECT_EQ(findSubstring("SONG", "."), 0);
    // An empty search string is found at position 1, except in an empty text, which gives 0.
    EXPECT_EQ(findSubstring("", ""), 0);
    EXPECT_EQ(findSubstring("A", ""), 1);
    EXPECT_EQ(findSubstring("ABC", "BC"), 2);
}

TEST(CharacterOperations, CountAndCutByCharacters) {
    EXPECT_EQ(characterCount(kMixed), 3);
    EXPECT_EQ(byteLength(kMixed), 4);
    // A lead byte without its trail byte is not counted, yet characterSubstring still returns it
    // as character 2 of the same text.
    EXPECT_EQ(characterCount("A\x82"), 1);
    EXPECT_EQ(characterCount("\x82"), 0);
    EXPECT_EQ(characterCount(""), 0);

    struct Case {
        ByteString text;
        int start;
        int count;
        ByteString part;
    };
    // A start beyond the last character gives an empty string, and a count that runs past the end
    // is cut short; neither is an error.
    const Case cases[] = {
        {kMixed, 1, 1, "A"},
        {kMixed, 2, 1, "\x82\xA0"},
        {kMixed, 3, 1, "B"},
        {kMixed, 4, 1, ""},
        {kMixed, 9, 1, ""},
        {kMixed, 1, 0, ""},
        {kMixed, 2, 5,
         "\x82\xA0"
         "B"},
        {"A\x82", 2, 1, "\x82"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(characterSubstring(c.text, c.start, c.count), c.part)
            << "start " << c.start << " count " << c.count;
    }
    EXPECT_EQ(raisedBy([] { characterSubstring(kMixed, 0, 1); }), kIllegalFunctionCall);
    EXPECT_EQ(raisedBy([] { characterSubstring(kMixed, 1, -1); }), kIllegalFunctionCall);
}

TEST(ByteSubstring, CutsBytesAndRejectsBadArguments) {
    EXPECT_EQ(byteSubstring("cdefgab", 3, 1), ByteString("e"));
    EXPECT_EQ(byteSubstring("cdefgab", 6, 9), ByteString("ab"));
    EXPECT_EQ(byteSubstring("cdefgab", 8, 1), ByteString(""));
    // Byte 2 is the first half of the pair, so a cut by bytes can split a character.
    EXPECT_EQ(byteSubstring(kMixed, 2, 1), ByteString("\x82"));
    EXPECT_EQ(raisedBy([] { byteSubstring("abc", 0, 1); }), kIllegalFunctionCall);
    EXPECT_EQ(raisedBy([] { byteSubstring("abc", 1, -1); }), kIllegalFunctionCall);
}

TEST(CharacterCode, CodesTheFirstCharacter) {
    struct Case {
        ByteString text;
        ErrorCode error;
        int code;
    };
    // A pair's code is 256 + 188 * lead index + trail index, with 7F left out of the trails. For
    // 82 A0 the lead index is 1 and the trail index 0xA0 - 0x40 - 1 = 95, so 256 + 188 + 95 = 539.
    // A single byte, even a lone lead byte, gives its own value, while a lead byte with an invalid
    // trail raises.
    const Case cases[] = {
        {"", kIllegalFunctionCall, 0},
        {"\x82\xA0", 0, 539},
        {"\x82", 0, 130},
        {"\x82\x7F", kIllegalFunctionCall, 0},
        {"\x82\x20", kIllegalFunctionCall, 0},
        {"\xB1", 0, 177},
        {"\xFC\xFC", 0, 11535},
        {"\x81\x40", 0, 256},
        {"\x88\x9F", 0, 1666},
        {"AB", 0, 65},
        {"\x81\x3F", kIllegalFunctionCall, 0},
        {"\xFC\xFD", kIllegalFunctionCall, 0},
    };
    for (const Case& c : cases) {
        int code = -1;
        EXPECT_EQ(raisedBy([&] { code = characterCode(c.text); }), c.error) << c.text.str();
        if (c.error == 0) {
            EXPECT_EQ(code, c.code) << c.text.str();
        }
    }
}

TEST(CharacterCode, EveryValidPairMapsToOneCodeAndBack) {
    // Pair codes begin right after the 256 single-byte values and run without gaps, by lead byte
    // and then by trail byte.
    int expected = 256;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!shift_jis::isLeadByte(static_cast<std::uint8_t>(lead))) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            const ByteString pair(std::string{static_cast<char>(lead), static_cast<char>(trail)});
            ASSERT_EQ(characterCode(pair), expected) << lead << " " << trail;
            ASSERT_EQ(stringFromCodes({expected}), pair) << expected;
            ++expected;
        }
    }
    // 60 lead bytes with 188 trails each make 11280 pairs, so the counter ends at 11536, the first
    // code that stringFromCodes refuses.
    EXPECT_EQ(expected, kHighestCharacterCode + 1);
}

TEST(StringFromCodes, BuildsBytesAndRejectsCodesOutOfRange) {
    EXPECT_EQ(stringFromCodes({539}), ByteString("\x82\xA0"));
    // The length is given because the zero byte would otherwise end the literal.
    EXPECT_EQ(stringFromCodes({0, 72}), ByteString(std::string("\0H", 2)));
    EXPECT_EQ(stringFromCodes({27}), ByteString("\x1B"));
    EXPECT_EQ(raisedBy([] { stringFromCodes({11536}); }), kIllegalFunctionCall);
    EXPECT_EQ(raisedBy([] { stringFromCodes({65, -1}); }), kIllegalFunctionCall);
}

TEST(BlankStringAndConcatenate, KeepTheLengthLimits) {
    EXPECT_EQ(blankString(0), ByteString(""));
    EXPECT_EQ(blankString(3), ByteString("   "));
    EXPECT_EQ(raisedBy([] { blankString(-1); }), kIllegalFunctionCall);

    EXPECT_EQ(concatenate("SONG", ".TXT"), ByteString("SONG.TXT"));
    const ByteString half = blankString(16384);
    // 16384 + 16383 = 32767 just fits; two halves make 32768, one byte too many.
    EXPECT_EQ(concatenate(half, blankString(16383)).size(), ByteString::kMaxLength);
    EXPECT_EQ(raisedBy([&] { concatenate(half, half); }), kIllegalFunctionCall);
}

TEST(CompareStrings, OrdersUnsignedBytesAndShorterPrefixFirst) {
    EXPECT_EQ(compareStrings("", ""), std::strong_ordering::equal);
    EXPECT_EQ(compareStrings("ABC", "ABC"), std::strong_ordering::equal);
    EXPECT_EQ(compareStrings("AB", "ABC"), std::strong_ordering::less);
    EXPECT_EQ(compareStrings("B", "ABC"), std::strong_ordering::greater);
    // Compared as signed chars, 0x80 would be negative and sort before 0x7F.
    EXPECT_EQ(compareStrings("\x80", "\x7F"), std::strong_ordering::greater);
    EXPECT_EQ(compareStrings("", "A"), std::strong_ordering::less);
}

}  // namespace
}  // namespace rumo
