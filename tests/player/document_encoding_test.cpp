// Documents as people have them today, read from the host's files by the whole program on the
// simulated machine: each UTF-8 or LF document must sound and show exactly as its Shift-JIS
// CR LF twin does, and every Shift-JIS document exactly as before.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/common/text_conversion.h"
#include "platform/host/files/host_files.h"
#include "whole_program.h"

namespace rumo::testing {
namespace {

using platform::DocumentEncoding;

std::string sjis(const std::string& utf8) {
    return platform::commandTailToShiftJis(utf8);
}

// The whole program reading SONG.TXT, holding `bytes`, from a host directory.
Outcome runOnHostFile(const std::string& bytes, DocumentEncoding encoding) {
    char pattern[] = "/tmp/rumo-encoding-XXXXXX";
    const std::filesystem::path directory = ::mkdtemp(pattern);
    std::ofstream(directory / "SONG.TXT", std::ios::binary) << bytes;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    platform::HostFiles files;
    files.setDocumentEncoding(encoding);
    Outcome outcome = runProgramOn({.drives = &files});
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
    return outcome;
}

// The old machine's own run of the same document in its stored Shift-JIS bytes.
Outcome runTwin(const std::string& shiftJis) {
    return runProgramOn({.document = shiftJis});
}

void expectSameRun(const Outcome& host, const Outcome& twin) {
    EXPECT_EQ(host.exitCode, twin.exitCode);
    EXPECT_EQ(host.toneLog, twin.toneLog);
    EXPECT_EQ(host.screen, twin.screen);
    EXPECT_EQ(host.direct, twin.direct);
}

std::string lines(std::size_t bytes, const std::string& lineEnd) {
    std::string text;
    while (text.size() < bytes) text += "ABCDEFG" + lineEnd;
    text.resize(bytes, 'A');
    return text;
}

TEST(DocumentEncoding, EachHostDocumentPlaysAsItsShiftJisCrLfTwin) {
    struct Case {
        const char* name;
        std::string file;
        DocumentEncoding encoding;
        std::string twin;
    };
    const std::string japanese = "日本語のうた\nドレミ　ファ\n";
    const std::string japaneseTwin = sjis("日本語のうた") + "\r\n" + sjis("ドレミ　ファ") + "\r\n";
    const std::string geta = "\x81\xAC";
    // clang-format off
    const Case cases[] = {
        {"Japanese UTF-8 with LF", japanese, DocumentEncoding::Auto, japaneseTwin},
        {"Japanese UTF-8 with LF, named", japanese, DocumentEncoding::Utf8, japaneseTwin},
        {"a byte order mark is dropped", "\xEF\xBB\xBF" "AB\n", DocumentEncoding::Auto, "AB\r\n"},
        {"a later byte order mark is a character CP932 lacks", "A\xEF\xBB\xBF\n", DocumentEncoding::Auto, "A" + geta + "\r\n"},
        {"an emoji and U+00E9 each become one geta mark", "A\xF0\x9F\x8E\xB5\xC3\xA9" "B\n", DocumentEncoding::Auto, "A" + geta + geta + "B\r\n"},
        {"half-width katakana become their single bytes", "\xEF\xBD\xB1\xEF\xBD\xB2\n", DocumentEncoding::Auto, "\xB1\xB2\r\n"},
        {"an invalid sequence becomes a geta mark", "A\xE3\x81" "B\n", DocumentEncoding::Utf8, "A" + geta + "B\r\n"},
        {"an invalid file is read as stored under auto", "A\xE3\x81" "B\n", DocumentEncoding::Auto, "A\xE3\x81" "B\n"},
        {"an ASCII LF file ends its lines with rests", "AB\nC\n", DocumentEncoding::Auto, "AB\r\nC\r\n"},
        {"CR LF, a lone CR, NUL and Ctrl-Z pass unchanged", "A\r\nB\rC\x00" "D\n\x1A" "E\n", DocumentEncoding::Auto, "A\r\nB\rC\x00" "D\r\n\x1A" "E\r\n"},
        {"CR CR LF keeps its CRs", "A\r\r\nB\n\n", DocumentEncoding::Auto, "A\r\r\nB\r\n\r\n"},
        {"a document cut inside a sequence ends in a geta mark", "AB\xE3\x81", DocumentEncoding::Utf8, "AB" + geta},
        {"auto reads a document cut inside a sequence as stored", "AB\xE3\x81", DocumentEncoding::Auto, "AB\xE3\x81"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameRun(runOnHostFile(c.file, c.encoding), runTwin(c.twin));
    }
}

TEST(DocumentEncoding, ShiftJisDocumentsPlayAsBeforeUnderAutoAndShiftJis) {
    const std::string documents[] = {
        "\x8A\xBF"
        "a\r\n",  // kanji
        "\x81\x40"
        "A\r\n",                                      // the full-width blank
        "A\x82\tB\r\n",                               // a bad pair
        "A\x82\r\nB\r\n",                             // a lone lead byte at a line's end
        sjis("ドレミ") + "\n" + sjis("日本") + "\n",  // Shift-JIS with LF: left as it is
        "\xB1\xB2\x1A"
        "AB\r\n",  // half-width katakana, Ctrl-Z
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        const Outcome twin = runTwin(document);
        expectSameRun(runOnHostFile(document, DocumentEncoding::Auto), twin);
        expectSameRun(runOnHostFile(document, DocumentEncoding::ShiftJis), twin);
    }
    // Stored bytes are never converted, even when they would be valid UTF-8.
    expectSameRun(runOnHostFile("AB\nC\n", DocumentEncoding::ShiftJis), runTwin("AB\nC\n"));
}

// The program reads its document in blocks of 10000 bytes; the conversion reads the host file
// in its own chunks and decides `auto` from the first 64 KiB. A character cut by any of these
// edges must arrive whole.
TEST(DocumentEncoding, SequencesCutByReadAndSniffEdgesArriveWhole) {
    struct Case {
        const char* name;
        std::size_t before;  // UTF-8 bytes before the cut character
    };
    // clang-format off
    const Case cases[] = {
        {"a pair across the 10000-byte block of converted bytes", 9999 - 9999 / 9},
        {"a sequence across the first 10000 bytes of the file", 9999},
        {"a sequence across the end of the first 64 KiB", 65535},
        {"a sequence two bytes before the end of the first 64 KiB", 65534},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string head = lines(c.before, "\n");
        const std::string tail = "\n" + lines(300, "\n");
        std::string twinHead;
        for (char byte : head)
            twinHead += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
        std::string twinTail;
        for (char byte : tail)
            twinTail += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
        expectSameRun(runOnHostFile(head + "あ" + tail, DocumentEncoding::Auto),
                      runTwin(twinHead + sjis("あ") + twinTail));
    }
}

}  // namespace
}  // namespace rumo::testing
