#include "platform/common/text_conversion.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/common/cell_glyphs.h"
#include "platform/host/terminal/terminal_input.h"

namespace rumo::platform {
namespace {

std::string utf8Of(char32_t codePoint) {
    std::string out;
    appendUtf8(out, codePoint);
    return out;
}

std::string converted(std::string_view input) {
    Utf8DocumentConverter converter;
    std::string out(Utf8DocumentConverter::maxOutput(input.size()) + 2, '\0');
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    std::size_t size = converter.convert(
        {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()}, bytes);
    size += converter.finish(bytes + size);
    out.resize(size);
    return out;
}

// The committed table must be what the C library's CP932 converter gives, character by
// character; where the converter is missing there is nothing to compare with. Characters the
// converter drops without a trace (the tag characters) have no code either: a document shows
// them as geta marks like any other character CP932 lacks.
TEST(Cp932Table, AgreesWithTheHostsIconvForEveryCharacter) {
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP932 converter here";
    int mismatches = 0;
    for (char32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint) {
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) continue;
        std::string input = utf8Of(codePoint);
        char output[8];
        char* in = input.data();
        char* out = output;
        std::size_t inLeft = input.size();
        std::size_t outLeft = sizeof output;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        std::optional<std::uint16_t> expected;
        if (iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) &&
            out != output) {
            const auto length = static_cast<std::size_t>(out - output);
            const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(output[i]); };
            expected = length == 1 ? byte(0) : static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
        }
        if (cp932ForCodePoint(codePoint) != expected && ++mismatches <= 10) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(codePoint);
        }
    }
    iconv_close(converter);
    EXPECT_EQ(mismatches, 0);
}

TEST(TextConversion, EachUseHasItsOwnRuleForWhatCp932Lacks) {
    const std::string emoji = "\xF0\x9F\x8E\xB5";
    // The tail keeps what it cannot convert, so the report names what was given.
    EXPECT_EQ(commandTailToShiftJis("\xE6\x9B\xB2.txt"), "\x8B\xC8.txt");
    EXPECT_EQ(commandTailToShiftJis("a" + emoji + "\x82\xA0"), "a" + emoji + "\x82\xA0");
    EXPECT_EQ(commandTailToShiftJis("\xE3\x81"), "\xE3\x81");
    // A file name converts whole or not at all (it then gets an alias).
    EXPECT_EQ(hostNameToShiftJis("\xEF\xBD\xB1.TXT"), "\xB1.TXT");
    EXPECT_EQ(hostNameToShiftJis("a" + emoji), std::nullopt);
    EXPECT_EQ(hostNameToShiftJis("\x82\xA0"), std::nullopt);
    EXPECT_EQ(hostNameToShiftJis("\xC0\xAF"), std::nullopt);  // an overlong "/"
    // A typed character gives its bytes, or none.
    struct Typed {
        char32_t codePoint;
        std::string bytes;
    };
    // clang-format off
    const Typed typed[] = {
        {U'\u00A5', "\\"},          // the yen key
        {U'\uFF71', "\xB1"},        // half-width katakana
        {U'\u6F22', "\x8A\xBF"},    // kanji
        {U'\u3000', "\x81\x40"},    // the full-width blank
        {U'\U0001F3B5', ""},        // no CP932 code
        {U'\u00E9', ""},
    };
    // clang-format on
    for (const Typed& t : typed) {
        const TypedBytes bytes = typedCharacterToShiftJis(t.codePoint);
        EXPECT_EQ(std::string(bytes.bytes.begin(), bytes.bytes.begin() + bytes.size), t.bytes)
            << std::hex << static_cast<unsigned>(t.codePoint);
    }
}

// Characters CP932 reaches from more than one code point (the wave dash and the full-width
// tilde, the two double bars, the two minus signs) and ordinary ones: a typed key, a command
// tail, a file name and a document all give the same bytes for each.
TEST(TextConversion, EveryUseGivesTheSameBytesForACharacter) {
    const char* const characters[] = {"\xE3\x80\x9C", "\xEF\xBD\x9E", "\xE2\x80\x96",
                                      "\xE2\x88\xA5", "\xE2\x88\x92", "\xEF\xBC\x8D",
                                      "\xE6\xBC\xA2", "\xEF\xBD\xB1", "\xE2\x91\xA0"};
    for (const char* character : characters) {
        const std::string expected = converted(character);
        ASSERT_NE(expected, "\x81\xAC") << character;
        EXPECT_EQ(commandTailToShiftJis(character), expected) << character;
        EXPECT_EQ(hostNameToShiftJis(character), expected) << character;
        KeyDecoder decoder;
        const std::string text = character;
        std::string typed;
        for (const KeyPress& key :
             decoder.feed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})) {
            typed.push_back(static_cast<char>(key.entry.character));
        }
        EXPECT_EQ(typed, expected) << character;
    }
}

// Overlong forms and surrogates are no characters: typed, they give no key (an overlong "A"
// must not type A); the valid key after them still comes.
TEST(TextConversion, TypedBytesThatAreNoUtf8GiveNoKey) {
    for (const std::string text : {"\xE0\x81\x81"
                                   "b",
                                   "\xC1\x81"
                                   "b",
                                   "\xED\xA0\x80"
                                   "b",
                                   "\xE3\x81"
                                   "b"}) {
        KeyDecoder decoder;
        std::vector<KeyPress> keys =
            decoder.feed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        const std::vector<KeyPress> rest = decoder.expire();
        keys.insert(keys.end(), rest.begin(), rest.end());
        ASSERT_EQ(keys.size(), 1u) << text;
        EXPECT_EQ(keys[0].entry.character, 'b') << text;
    }
}

TEST(Utf8DocumentConverter, InvalidPiecesBecomeOneGetaMarkEach) {
    const std::string geta = "\x81\xAC";
    struct Case {
        const char* name;
        std::string input;
        std::string output;
    };
    // clang-format off
    const Case cases[] = {
        {"a lead byte cut by the next character", "\xE3\x81" "A", geta + "A"},
        {"a lead byte cut by another lead byte", "\xE3\xE3\x81\x82", geta + "\x82\xA0"},
        {"a stray continuation byte", "\x80" "A", geta + "A"},
        {"an overlong form: two pieces", "\xC0\xAF", geta + geta},
        {"a surrogate: three pieces", "\xED\xA0\x80", geta + geta + geta},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", geta + geta + geta + geta},
        {"cut at the end", "A\xF0\x9F\x8E", "A" + geta},
        {"a byte order mark only at the start is dropped", "\xEF\xBB\xBF\xEF\xBB\xBF", geta},
        {"an invalid start keeps a later mark", "\xFF\xEF\xBB\xBF", geta + geta},
        {"LF after an invalid piece", "\xE3\n", geta + "\r\n"},
        {"LF after a dropped mark", "\xEF\xBB\xBF\n", "\r\n"},
        {"an overline is a tilde as in CP932", "\xE2\x80\xBE", "~"},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(converted(c.input), c.output) << c.name;
}

TEST(Utf8DocumentConverter, TheOutputIsTheSameHoweverTheInputIsCut) {
    const std::string input =
        "\xEF\xBB\xBF"
        "A\r\n\xE6\x97\xA5\n\r\xF0\x9F\x8E\xB5\xE3\x81\n\xEF\xBD\xB1\x1A";
    const std::string whole = converted(input);
    for (std::size_t first = 0; first <= input.size(); ++first) {
        for (std::size_t second = first; second <= input.size(); ++second) {
            Utf8DocumentConverter converter;
            std::string out(Utf8DocumentConverter::maxOutput(input.size()) + 2, '\0');
            auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
            const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
            std::size_t size = converter.convert({in, first}, bytes);
            size += converter.convert({in + first, second - first}, bytes + size);
            size += converter.convert({in + second, input.size() - second}, bytes + size);
            size += converter.finish(bytes + size);
            out.resize(size);
            ASSERT_EQ(out, whole) << first << "," << second;
        }
    }
}

TEST(Utf8Validity, ACutSequenceCountsOnlyWhereMoreFollows) {
    const auto valid = [](std::string_view text, bool cutEndAllowed) {
        return isValidUtf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                           cutEndAllowed);
    };
    EXPECT_TRUE(valid("", false));
    EXPECT_TRUE(valid("A\xE6\x97\xA5", false));
    EXPECT_TRUE(valid("A\xE6\x97", true));
    EXPECT_FALSE(valid("A\xE6\x97", false));
    EXPECT_FALSE(
        valid("\xE6\x97"
              "A",
              true));                               // cut, but not by the end
    EXPECT_FALSE(valid("\x93\xFA\x96\x7B", true));  // Shift-JIS
    EXPECT_FALSE(valid("\xED\xA0", true));          // a surrogate's start
    EXPECT_FALSE(valid("\xC1", true));              // a lead that never starts anything
}

}  // namespace
}  // namespace rumo::platform
