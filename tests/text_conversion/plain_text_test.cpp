/*
 * Checks ConsoleTextToPlainUtf8 on two kinds of input: documents that machineBytes has turned into
 * machine form, which must come back as the text they started from, and short byte sequences with
 * escapes, control codes and lone bytes.
 */
#include "platform/common/plain_text.h"

#include <gtest/gtest.h>

#include "platform/common/text_conversion.h"

namespace rumo::platform {
namespace {

// A UTF-8 document as the machine reads it (Shift-JIS, CR LF line ends).
std::string machineBytes(std::string_view utf8) {
    Utf8DocumentConverter converter;
    // The two bytes beyond maxOutput are for finish, which adds a mark for a sequence cut at the
    // end of the input.
    std::string out(Utf8DocumentConverter::maxOutput(utf8.size()) + 2, '\0');
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    std::size_t size =
        converter.convert({reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()}, bytes);
    size += converter.finish(bytes + size);
    out.resize(size);
    return out;
}

TEST(PlainText, ADocumentsTextComesBackAsItsUtf8WithLfLineEnds) {
    const char* const documents[] = {
        "plain ASCII\nwith a tab\tand ~ and a backslash \\\n",
        "こんにちは、世界。\n漢字とカナ、ｶﾀｶﾅ\n",
        "全角　ＡＢＣ１２３　①②③\n",
        "",
    };
    for (const char* document : documents) {
        EXPECT_EQ(ConsoleTextToPlainUtf8().convert(machineBytes(document)), document) << document;
    }
}

TEST(PlainText, EscapeSequencesAndLoneBytesAreLeftOutOrShownAsTheScreenShowsThem) {
    struct Case {
        const char* name;
        std::string bytes;
        // A lead byte without its partner becomes a visible block and does not swallow the CR
        // after it: 82 0D 0A gives the block and one LF. An escape sequence gives nothing, even
        // when cut short.
        std::string text;
    };
    // clang-format off
    const Case cases[] = {
        {"the cursor handed over",       "AB\x1b[04;01HC",   "ABC"},
        {"the function-key line",        "\x1b[>1lA",         "A"},
        {"a sequence cut short",         "A\x1b[",            "A"},
        {"a lead byte before a line end", "A\x82\r\nB",       "A\xe2\x96\x83\nB"},  // ▃
        {"a bell and a backspace",       "\x07\x08",          "\xe2\x90\x87\xe2\x90\x88"},
        {"the machine's own bytes",      "\x80\xb1\xfd",      "\xe2\x96\x81\xef\xbd\xb1 "},  // ▁ｱ
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(ConsoleTextToPlainUtf8().convert(c.bytes), c.text) << c.name;
    }
}

}  // namespace
}  // namespace rumo::platform
