/*
 * Hands error codes and failure locations to writeErrorReport and compares the bytes that reach a
 * fake console, then walks the message table through errorMessage. The first test fixes the layout
 * and which parts of it a code leaves out; the second fixes which codes have a text and the number
 * each text ends with.
 */
#include "runtime/error_report.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes.h"

namespace rumo {
namespace {

using testing::FakeConsole;
using testing::shiftJis;

// A full report is CR LF, the message, CR LF, the location and CR LF. Some codes drop a part: a
// start-up failure has no location, and the failed resume has neither message nor line number.
TEST(ErrorReport, LayoutByteForByte) {
    struct Case {
        const char* name;
        ErrorCode code;
        // A missing line number prints as "[No line number]", whereas 0 is a real number and
        // prints as "line=0".
        FailureLocation location;
        std::string expected;
    };
    // The name is padded to its eight characters, and the report prints the padding. Most cases
    // share this location, so differences between them come from the code alone.
    const FailureLocation player{0, "RUMO    ", 0x1000, 0x0035};
    const Case cases[] = {
        {"ordinary error in a player statement", kFileNotFound, player,
         "\r\n" + shiftJis("ファイルが見つかりません(ERR=53)") +
             "\r\nline=0  module=RUMO     at address 1000:0035\r\n"},
        {"no statement before the failing point",
         kIllegalFunctionCall,
         {std::nullopt, "RUMO    ", 0x1000, 0x0000},
         "\r\n" + shiftJis("引数が許される範囲ではありません(ERR=5)") +
             "\r\n[No line number]  module=RUMO     at address 1000:0000\r\n"},
        {"a numbered line, upper-case address",
         kOverflow,
         {1234, "RUMO    ", 0x0F0E, 0xABCD},
         "\r\n" + shiftJis("計算結果がオーバーフローしました(ERR=6)") +
             "\r\nline=1234  module=RUMO     at address 0F0E:ABCD\r\n"},
        {"ordinary code without a text", 1, player,
         "\r\n" +
             shiftJis("未定義のエラーが発生しました(ERR=?"
                      "?)") +
             "\r\nline=0  module=RUMO     at address 1000:0035\r\n"},
        {"error 19 says 17", kCannotContinue, player,
         "\r\n" + shiftJis("継続できません(ERR=17)") +
             "\r\nline=0  module=RUMO     at address 1000:0035\r\n"},
        {"internal failure below 9400h keeps its line", kOutOfStackSpace, player,
         "\r\n" + shiftJis("スタック領域が足りません") +
             "\r\nline=0  module=RUMO     at address 1000:0035\r\n"},
        {"no statement to resume: no line", kNoStatementToResume, player,
         "\r\n[No line number]  module=RUMO     at address 1000:0035\r\n"},
        {"start-up failure: no location", kSystemTooOld, player,
         "\r\n" + shiftJis("MS-DOS 2.10 以降が必要です") + "\r\n"},
        {"half-width katakana dot", kBadFileNumber, player,
         "\r\n" + shiftJis("ファイル名･ファイル番号が不適切です(ERR=52)") +
             "\r\nline=0  module=RUMO     at address 1000:0035\r\n"},
    };
    for (const Case& c : cases) {
        FakeConsole console;
        writeErrorReport(console, c.code, c.location);
        EXPECT_EQ(console.direct, c.expected) << c.name;
    }
}

TEST(ErrorReport, EveryOrdinaryTextNamesItsNumber) {
    // The codes the message table has texts for; every other ordinary code is undefined.
    const int withText[] = {2,  3,  4,  5,  6,  7,  9,  10, 11, 13, 14, 16, 19, 20, 24,
                            25, 27, 39, 40, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 61,
                            62, 63, 64, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76};
    // Code 1 has no text, so its message stands for the undefined one.
    const std::string undefined{errorMessage(1)};
    int texts = 0;
    for (int code = 1; code <= 255; ++code) {
        std::string text{errorMessage(static_cast<ErrorCode>(code))};
        if (text == undefined) continue;
        ++texts;
        // Error 19 is the exception: its text carries 17.
        std::string number = std::to_string(code == kCannotContinue ? 17 : code);
        std::string ending = "(ERR=" + number + ")";
        // The text must be longer than its ending. This demands some words before the number and
        // keeps the subtraction from wrapping around.
        EXPECT_TRUE(text.size() > ending.size() &&
                    text.compare(text.size() - ending.size(), ending.size(), ending) == 0)
            << "code " << code;
    }
    for (int code : withText) {
        EXPECT_NE(errorMessage(static_cast<ErrorCode>(code)), undefined) << "code " << code;
    }
    // All listed codes were found to have a text, so an equal count means that no unlisted code
    // has one.
    EXPECT_EQ(texts, static_cast<int>(std::size(withText)));
}

}  // namespace
}  // namespace rumo
