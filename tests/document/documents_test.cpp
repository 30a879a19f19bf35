/*
 * Drives Documents, which reads text line by line through numbered channels, against simulated
 * system and file services. That lets a test stage refused opens, failing reads and block
 * boundaries, and then inspect the read requests and open handles. Tests add a file or device,
 * open it on a channel, and then mix readLine with atEndOfFile, whose answers are -1 at the end
 * and 0 before it. Tables build a fresh SimFiles and Documents for each row, so no open channel or
 * planted failure carries over. Expected errors go through raisedBy, which gives 0 when nothing is
 * raised.
 */
#include "document/documents.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/sim/sim_files.h"
#include "platform/sim/sim_system.h"
#include "tests/support/raised.h"

namespace rumo {
namespace {

using testing::raisedBy;

// The tests open "doc.txt"; with C: current and GAMES\MUSIC as its directory, that name must
// resolve to this full upper-case path.
constexpr const char* kDocumentPath = "C:\\GAMES\\MUSIC\\DOC.TXT";
constexpr const char* kDevicePath = "C:\\GAMES\\MUSIC\\KEYS";

class DocumentsTest : public ::testing::Test {
  protected:
    DocumentsTest() {
        files.setCurrentDrive('C');
        files.setCurrentDirectory('C', "GAMES\\MUSIC");
    }

    // Always opens channel 1. blockSize is the number of bytes asked for in each read of a file,
    // so small values force a line to span several reads, while the default holds most test
    // documents in one.
    void openDocument(std::string bytes, int blockSize = 10000) {
        files.addFile(kDocumentPath, std::move(bytes));
        documents.openForInput("doc.txt", 1, blockSize);
    }

    platform::SimSystem system;
    platform::SimFiles files;
    // Declared last because it is built from the two members above: members are constructed in
    // declaration order and destroyed in reverse.
    Documents documents{system, files};
};

struct Line {
    ByteString text;
    int endTest;  // atEndOfFile after the line
};

TEST_F(DocumentsTest, ReadsLinesAndTestsTheEndAfterEach) {
    struct Case {
        // A std::string rather than a C string, so that a row can hold a zero byte; such a row
        // passes its length (9) explicitly.
        std::string bytes;
        std::vector<Line> lines;
    };
    // A CR ends a line and takes one following LF with it, so "L1\r\rL2" holds an empty line in
    // the middle. An LF without a CR before it is text, and so is a CR that directly follows such
    // an LF: "L1\n\rL2" stays one line. A zero byte is dropped, while tabs and other control bytes
    // stay. Byte 0x1A ends the document even with more bytes behind it. A line terminator at the
    // very end opens no further empty line, so the end test already gives -1 after the last text.
    const Case cases[] = {
        {"", {}},
        {"\x1A", {}},
        {"ABC", {{"ABC", -1}}},
        {"ABC\r\n", {{"ABC", -1}}},
        {"ABC\r\nDEF", {{"ABC", 0}, {"DEF", -1}}},
        {"ABC\r\nDEF\r\n", {{"ABC", 0}, {"DEF", -1}}},
        {"ABC\r\nDEF\r\n\x1A", {{"ABC", 0}, {"DEF", -1}}},
        {"L1\nL2\n", {{"L1\nL2\n", -1}}},
        {"L1\n\rL2\r\nL3", {{"L1\n\rL2", 0}, {"L3", -1}}},
        {"L1\n\n\rL2\r", {{"L1\n\n\rL2", -1}}},
        {"L1\r\rL2\r\n", {{"L1", 0}, {"", 0}, {"L2", -1}}},
        {"L1\r\n\r\n", {{"L1", 0}, {"", -1}}},
        {std::string("A\tB\0C\x01"
                     "D\r\n",
                     9),
         {{"A\tBC\x01"
           "D",
           -1}}},
        {"AB\x1A"
         "CD\r\nEF",
         {{"AB", -1}}},
        {"ABC\r", {{"ABC", -1}}},
        {"ABC\rD", {{"ABC", 0}, {"D", -1}}},
        {"\x82\xA0\x88\x9F\r\n", {{"\x82\xA0\x88\x9F", -1}}},
    };
    for (const Case& c : cases) {
        platform::SimFiles caseFiles;
        caseFiles.setCurrentDirectory('C', "");
        caseFiles.addFile("C:\\DOC.TXT", c.bytes);
        Documents caseDocuments(system, caseFiles);
        caseDocuments.openForInput("doc.txt", 1, 10000);
        for (const Line& expected : c.lines) {
            EXPECT_EQ(caseDocuments.readLine(1), expected.text) << "document '" << c.bytes << "'";
            EXPECT_EQ(caseDocuments.atEndOfFile(1), expected.endTest)
                << "document '" << c.bytes << "' after '" << expected.text.str() << "'";
        }
        // Reading past the last line raises, and the end test must still answer -1 afterwards
        // instead of raising too. For the rows without lines this is the first read of all.
        EXPECT_EQ(raisedBy([&] { caseDocuments.readLine(1); }), kInputPastEnd)
            << "document '" << c.bytes << "'";
        EXPECT_EQ(caseDocuments.atEndOfFile(1), -1);
    }
}

TEST_F(DocumentsTest, SmallDocumentIsFetchedByOneReadAndItsEndByASecond) {
    openDocument("ABC\r\nDEF\r\n");
    EXPECT_EQ(documents.readLine(1), ByteString("ABC"));
    EXPECT_EQ(documents.readLine(1), ByteString("DEF"));
    EXPECT_EQ(documents.atEndOfFile(1), -1);
    EXPECT_EQ(documents.atEndOfFile(1), -1);
    // The first request brings all 10 bytes and the second finds nothing more. The repeated end
    // test adds no third request, so the end, once met, is remembered.
    EXPECT_EQ(files.readRequests(), (std::vector<std::size_t>{10000, 10000}));
}

TEST_F(DocumentsTest, CarriageReturnAtTheEndOfABlockTakesTheLineFeedOfTheNext) {
    // 9999 letters and the CR fill the first block of 10000 exactly, which leaves the LF as the
    // first byte of the second. If it were not swallowed there, the second line would read "\nXY".
    openDocument(std::string(9999, 'A') + "\r\nXY");
    EXPECT_EQ(documents.readLine(1), ByteString(std::string(9999, 'A')));
    EXPECT_EQ(documents.atEndOfFile(1), 0);
    EXPECT_EQ(documents.readLine(1), ByteString("XY"));
    EXPECT_EQ(documents.atEndOfFile(1), -1);
    // One request for each of the two blocks, and a third that meets the end.
    EXPECT_EQ(files.readRequests(), (std::vector<std::size_t>{10000, 10000, 10000}));
}

TEST_F(DocumentsTest, ByteAfterABlockEndingCarriageReturnBeginsTheNextLine) {
    // "AB\r" fills the first block of 3. The byte fetched to look for an LF is "C", which has to
    // be kept for the next line.
    openDocument("AB\rCD\r\n", 3);
    EXPECT_EQ(documents.readLine(1), ByteString("AB"));
    EXPECT_EQ(documents.readLine(1), ByteString("CD"));
    EXPECT_EQ(documents.atEndOfFile(1), -1);
}

TEST_F(DocumentsTest, EndTestConsumesNothing) {
    // With one-byte blocks, an end test that used up the byte it looked at would lose the X, and
    // three of them the whole line.
    openDocument("XYZ", 1);
    for (int index = 0; index < 3; ++index) EXPECT_EQ(documents.atEndOfFile(1), 0);
    EXPECT_EQ(documents.readLine(1), ByteString("XYZ"));
}

TEST_F(DocumentsTest, LineLimitIs32766BytesAndAnOverlongLineIsLost) {
    // 32766 is one less than ByteString::kMaxLength. The run of B's is one byte too long: its last
    // B raises the error, and only its CR LF remains, which the next read returns as an empty
    // line.
    openDocument(std::string(32766, 'A') + "\r\n" + std::string(32767, 'B') + "\r\nZ");
    EXPECT_EQ(documents.readLine(1).size(), 32766u);
    EXPECT_EQ(raisedBy([&] { documents.readLine(1); }), kIllegalFunctionCall);
    // The byte that broke the limit was taken; reading goes on after it.
    EXPECT_EQ(documents.readLine(1), ByteString(""));
    EXPECT_EQ(documents.readLine(1), ByteString("Z"));
}

TEST_F(DocumentsTest, CharacterDeviceIsReadByteByByteAndKeepsCtrlZ) {
    // Unlike in a file, 0x1A is ordinary text here and the line runs on to the CR LF.
    files.addDevice(kDevicePath,
                    "AB\x1A"
                    "C\r\nD");
    documents.openForInput("keys", 1, 10000);
    ASSERT_NE(documents.channel(1), nullptr);
    EXPECT_TRUE(documents.channel(1)->isCharacterDevice);
    EXPECT_EQ(documents.readLine(1), ByteString("AB\x1A"
                                                "C"));
    EXPECT_EQ(documents.readLine(1), ByteString("D"));
    EXPECT_EQ(documents.atEndOfFile(1), -1);
    // The block size of 10000 given at the open has no effect on a device.
    for (std::size_t requested : files.readRequests()) EXPECT_EQ(requested, 1u);
}

TEST_F(DocumentsTest, DefaultBlockSizeIs512) {
    // Only -1 selects the default; 0 and -2 are refused, as the table of open failures shows.
    openDocument("A", -1);
    EXPECT_EQ(documents.readLine(1), ByteString("A"));
    EXPECT_EQ(files.readRequests().front(), 512u);
}

TEST_F(DocumentsTest, OpenFailuresRaiseTheirErrorAndLeaveNothingOpen) {
    using Setup = std::function<void(platform::SimFiles&, platform::SimSystem&)>;
    const auto none = [](platform::SimFiles&, platform::SimSystem&) {};
    // Builds a setup step that makes the open of SONG.TXT fail with this pair of codes. The inner
    // lambda captures by value because it is called after refusal has returned.
    const auto refusal = [](std::uint16_t error, std::uint16_t extended) {
        return [=](platform::SimFiles& f, platform::SimSystem&) {
            f.refuseOpen("C:\\GAMES\\MUSIC\\SONG.TXT", error, extended);
        };
    };
    struct Case {
        const char* what;
        Setup setup;
        ByteString name;
        int channel;
        int blockSize;
        ErrorCode error;
    };
    // Rows with two faults fix the order of the checks: the system version comes before the name,
    // the name before the channel, and the block size before the device. "Q:f.txt" needs the
    // current directory of a drive that is absent and fails as a device, whereas the absolute
    // "Q:\song.txt" gets as far as the open and fails as a path. Among the refusals with error 5,
    // the extended code decides: 32 and 33 mean permission denied, 5 a path/file access error.
    const Case cases[] = {
        {"old system",
         [](platform::SimFiles&, platform::SimSystem& s) {
             s.setVersion({2, 11});
         },
         "", 1, 10000, kFeatureUnavailable},
        {"empty name", none, "", 1, 10000, kBadFileNumber},
        {"channel 0", none, "song.txt", 0, 10000, kBadFileNumber},
        {"channel 256", none, "song.txt", 256, 10000, kBadFileNumber},
        {"bad name before channel", none, "a.b.c", 0, 10000, kBadFileName},
        {"star", none, "f*.txt", 1, 10000, kBadFileName},
        {"question mark", none, "f?.txt", 1, 10000, kBadFileName},
        {"device", none, "LPT1:.TXT", 1, 10000, kDeviceUnavailable},
        {"device lower case", none, "cons:", 1, 10000, kDeviceUnavailable},
        {"device after block size", none, "lpt2:x", 1, 0, kIllegalFunctionCall},
        {"absent drive", none, "Q:f.txt", 1, 10000, kDeviceUnavailable},
        {"block size 0", none, "song.txt", 1, 0, kIllegalFunctionCall},
        {"block size -2", none, "song.txt", 1, -2, kIllegalFunctionCall},
        {"missing file", none, "song.txt", 1, 10000, kFileNotFound},
        {"missing directory", none, "nodir\\song.txt", 1, 10000, kPathNotFound},
        {"absent drive, absolute", none, "Q:\\song.txt", 1, 10000, kPathNotFound},
        {"sharing violation", refusal(5, 32), "song.txt", 1, 10000, kPermissionDenied},
        {"lock violation", refusal(5, 33), "song.txt", 1, 10000, kPermissionDenied},
        {"plain access denied", refusal(5, 5), "song.txt", 1, 10000, kPathFileAccessError},
        {"too many open files", refusal(4, 4), "song.txt", 1, 10000, kFileNotFound},
        {"invalid drive", refusal(15, 15), "song.txt", 1, 10000, kFileNotFound},
        {"directory",
         [](platform::SimFiles& f, platform::SimSystem&) {
             f.addDirectory("C:\\GAMES\\MUSIC\\SUB");
         },
         "sub", 1, 10000, kPathFileAccessError},
        {"raw mode refused",
         [](platform::SimFiles& f, platform::SimSystem&) {
             f.addDevice(kDevicePath, "x");
             f.refuseRawMode(kDevicePath);
         },
         "keys", 1, 10000, kDeviceIoError},
    };
    for (const Case& c : cases) {
        platform::SimSystem caseSystem;
        platform::SimFiles caseFiles;
        caseFiles.setCurrentDirectory('C', "GAMES\\MUSIC");
        c.setup(caseFiles, caseSystem);
        Documents caseDocuments(caseSystem, caseFiles);
        EXPECT_EQ(raisedBy([&] { caseDocuments.openForInput(c.name, c.channel, c.blockSize); }),
                  c.error)
            << c.what;
        // A failed open may leave neither a handle nor a channel behind. This includes the
        // raw-mode row, where the device exists and only the change of mode is refused.
        EXPECT_EQ(caseFiles.openHandleCount(), 0u) << c.what;
        EXPECT_EQ(caseDocuments.channel(1), nullptr) << c.what;
    }
}

// Both machines' file services compare names alike: a trailing dot is an empty extension.
TEST_F(DocumentsTest, ATrailingDotOpensTheFileWithoutExtension) {
    files.addFile("C:\\GAMES\\MUSIC\\NOEXT", "PLAIN");
    documents.openForInput("noext.", 1, 10000);
    EXPECT_EQ(documents.readLine(1), ByteString("PLAIN"));
    // Uses channel 2 because channel 1 is still open and would raise kFileAlreadyOpen before the
    // name mattered.
    EXPECT_EQ(raisedBy([&] { documents.openForInput("noext.txt", 2, 10000); }), kFileNotFound);
}

TEST_F(DocumentsTest, SecondOpenOfAChannelIsRefusedAndTheFirstStays) {
    openDocument("FIRST");
    files.addFile("C:\\GAMES\\MUSIC\\OTHER.TXT", "SECOND");
    EXPECT_EQ(raisedBy([&] { documents.openForInput("other.txt", 1, 10000); }), kFileAlreadyOpen);
    // "lpt1:" on a free channel gives kDeviceUnavailable, so this shows that the busy channel is
    // noticed first.
    EXPECT_EQ(raisedBy([&] { documents.openForInput("lpt1:", 1, 10000); }), kFileAlreadyOpen);
    EXPECT_EQ(documents.readLine(1), ByteString("FIRST"));
    EXPECT_EQ(files.openHandleCount(), 1u);
}

TEST_F(DocumentsTest, ChannelsMustBeOpenToRead) {
    // 1 and 2 are valid numbers that were not opened; 0, 256 and -1 lie outside the range 1 to
    // 255. Both kinds raise the same error.
    for (int channel : {0, 1, 2, 256, -1}) {
        EXPECT_EQ(raisedBy([&] { documents.readLine(channel); }), kBadFileNumber) << channel;
        EXPECT_EQ(raisedBy([&] { documents.atEndOfFile(channel); }), kBadFileNumber) << channel;
    }
}

TEST_F(DocumentsTest, ReadFailuresRaiseByKindOfChannel) {
    struct Case {
        bool device;
        std::uint16_t extendedError;
        ErrorCode error;
    };
    // Extended error 30 appears twice because its result depends on the channel: an access error
    // for a file, an I/O error for a device.
    const Case cases[] = {
        {false, 32, kPermissionDenied},
        {false, 33, kPermissionDenied},
        {false, 30, kPathFileAccessError},
        {true, 30, kDeviceIoError},
    };
    for (const Case& c : cases) {
        platform::SimFiles caseFiles;
        caseFiles.setCurrentDirectory('C', "");
        if (c.device) {
            caseFiles.addDevice("C:\\DOC.TXT", "AB");
        } else {
            caseFiles.addFile("C:\\DOC.TXT", "AB");
        }
        caseFiles.failReads("C:\\DOC.TXT", 0, c.extendedError);
        Documents caseDocuments(system, caseFiles);
        caseDocuments.openForInput("doc.txt", 1, 10000);
        EXPECT_EQ(raisedBy([&] { caseDocuments.readLine(1); }), c.error) << c.extendedError;
        // The end test has to raise as well; an answer of -1 would pass a failed read off as the
        // end of the document.
        EXPECT_EQ(raisedBy([&] { caseDocuments.atEndOfFile(1); }), c.error) << c.extendedError;
    }
}

TEST_F(DocumentsTest, ReadFailureInsideALineLosesTheBytesTakenSoFar) {
    files.addFile(kDocumentPath, "ABCD\r\nEF");
    files.failReads(kDocumentPath, 2, 30);
    // With blocks of two bytes, "ABCD" cannot arrive in one read, so the failure strikes when part
    // of the line is already taken. Neither call hands out that part as a line.
    documents.openForInput("doc.txt", 1, 2);
    EXPECT_EQ(raisedBy([&] { documents.readLine(1); }), kPathFileAccessError);
    EXPECT_EQ(raisedBy([&] { documents.readLine(1); }), kPathFileAccessError);
}

TEST_F(DocumentsTest, CloseAllClosesEveryChannel) {
    openDocument("A");
    files.addFile("C:\\GAMES\\MUSIC\\B.TXT", "B");
    // 255 is the highest channel number, so closing must reach the end of the range.
    documents.openForInput("b.txt", 255, 10);
    EXPECT_EQ(files.openHandleCount(), 2u);
    documents.closeAll();
    EXPECT_EQ(files.openHandleCount(), 0u);
    EXPECT_EQ(raisedBy([&] { documents.readLine(1); }), kBadFileNumber);
    EXPECT_EQ(raisedBy([&] { documents.atEndOfFile(255); }), kBadFileNumber);
}

// The program's own document is generated from a UTF-8 source; read as the player reads it,
// it gives the source's lines, each in Shift-JIS.
TEST_F(DocumentsTest, ProgramsOwnDocumentHasTheLinesOfItsUtf8Source) {
    // This file lies in tests/document of the source tree.
    const std::filesystem::path sourceDir =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    const iconv_t converter = ::iconv_open("CP932", "UTF-8");
    // iconv_open reports failure as the value -1 cast to its handle type, not as a null pointer.
    if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no CP932 here";
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // lambda returns a string.
        EXPECT_TRUE(in) << path;
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string data = (sourceDir / "player" / "data").string() + "/";
    openDocument(slurp(data + "RUMO.DOC"));
    std::istringstream source(slurp(data + "rumo_doc.utf8.txt"));
    int lines = 0;
    for (std::string utf8; std::getline(source, utf8); ++lines) {
        // Twice the UTF-8 length is ample: a kana takes three bytes in UTF-8 and two in CP932.
        std::string expected(utf8.size() * 2, '\0');
        char* in = utf8.data();
        char* out = expected.data();
        std::size_t inLeft = utf8.size();
        std::size_t outLeft = expected.size();
        ASSERT_NE(::iconv(converter, &in, &inLeft, &out, &outLeft), static_cast<std::size_t>(-1));
        // iconv counts outLeft down by what it wrote. For one kana the buffer has 6 bytes, 2 are
        // written and 4 are left, so the string shrinks to 2.
        expected.resize(expected.size() - outLeft);
        ASSERT_EQ(documents.atEndOfFile(1), 0) << "line " << lines + 1;
        EXPECT_EQ(documents.readLine(1).str(), expected) << "line " << lines + 1;
    }
    ::iconv_close(converter);
    // Without this, an empty source beside an empty document would pass.
    EXPECT_GT(lines, 3);
    // Catches lines in the document beyond those of the source.
    EXPECT_EQ(documents.atEndOfFile(1), -1);
}

}  // namespace
}  // namespace rumo
