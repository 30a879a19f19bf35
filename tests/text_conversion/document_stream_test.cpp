/*
 * Reads documents through DocumentStream and checks the bytes given out, the encoding settled on,
 * and what happens at pauses, failures and the end. PieceSource hands out a text in steady pieces
 * and PausingSource falls silent before each delivery; the stream calls either one through a
 * lambda whenever it needs more bytes. One table calls decideAutoEncoding directly, and the last
 * test reads a real FIFO through HostFiles. Stream and source both keep state, so each text is
 * read with a fresh pair.
 */
#include "platform/common/document_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/files/host_files.h"

namespace rumo::platform {
namespace {

// A source that hands out its text in pieces of at most `piece` bytes, and counts its reads.
struct PieceSource {
    std::string text;
    std::size_t piece = 7;
    // Compared for equality, so it must be a position where a read really starts: with pieces of
    // 4, 8 is reached but 6 is stepped over.
    std::optional<std::size_t> failAt{};  // fail a read that starts here
    std::size_t position = 0;
    int reads = 0;

    // The returned function points back at this object and moves its position, so the object must
    // outlive it and stay in place.
    DocumentSource source() {
        return [this](std::span<std::uint8_t> buffer) -> SourceRead {
            ++reads;
            if (failAt && position == *failAt) return {0, true};
            // At the end of the text the last term is 0, and a count of 0 without failure tells
            // the stream that the document is over.
            const std::size_t count = std::min({buffer.size(), piece, text.size() - position});
            std::memcpy(buffer.data(), text.data() + position, count);
            position += count;
            return {count, false};
        };
    }
};

// Stops at the first count of 0, so it suits only sources that do not pause: an interrupted read
// counts 0 too. The sizes of the reads that gave something go to counts.
std::string readAll(DocumentStream& stream, PieceSource& source, std::size_t blockSize,
                    std::vector<std::size_t>* counts = nullptr) {
    std::string out;
    std::vector<std::uint8_t> block(blockSize);
    const DocumentSource read = source.source();
    for (;;) {
        const SourceRead result = stream.read(read, block);
        EXPECT_FALSE(result.failed);
        if (result.failed || result.count == 0) return out;
        if (counts) counts->push_back(result.count);
        out.append(reinterpret_cast<const char*>(block.data()), result.count);
    }
}

// Lines of eight bytes, LF included, cut to exactly the size asked for; 30000 bytes are 3750 whole
// lines, the last LF included.
std::string asciiLines(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "CDEFGAB\n";
    text.resize(bytes);
    return text;
}

TEST(DocumentStream, AFileFillsEveryReadUntilItEndsInEitherEncoding) {
    const std::string utf8 = asciiLines(30000) + "\xE6\x97\xA5";
    for (DocumentEncoding encoding :
         {DocumentEncoding::Auto, DocumentEncoding::Utf8, DocumentEncoding::ShiftJis}) {
        PieceSource source{.text = utf8};
        DocumentStream stream(encoding, false);
        std::vector<std::size_t> counts;
        const std::string out = readAll(stream, source, 10000, &counts);
        for (std::size_t i = 0; i + 1 < counts.size(); ++i) EXPECT_EQ(counts[i], 10000u) << i;
        if (encoding == DocumentEncoding::ShiftJis) {
            EXPECT_EQ(out, utf8);
        } else {
            // 30003 bytes gain 3750 CRs, and the last character shrinks from three bytes to two:
            // 33752.
            EXPECT_EQ(out.size(), utf8.size() + 30000 / 8 - 1);  // CR before each LF, a pair
            EXPECT_EQ(out.substr(out.size() - 2), "\x93\xFA");
        }
    }
}

// Each case gives the bytes held and why they end there, because the same bytes can decide
// differently. E6 97 A5 waits in a file, which can be read further, but decides Utf8 once a device
// has delivered it.
TEST(AutoDecision, TheFirstNonAsciiBytesDecideAndAnLfWaitsForThemOnlySoLong) {
    using enum AutoDecision;
    const HeldEnd more = HeldEnd::MoreToRead;
    const HeldEnd delivered = HeldEnd::Delivered;
    const HeldEnd end = HeldEnd::DocumentEnd;
    const std::string ascii(kEncodingSniffBytes, 'A');
    // Two-byte characters, so that substr(2) in the cases drops a whole one and leaves two bytes
    // of room before the limit.
    const std::string validUtf8 = [] {
        std::string text;
        while (text.size() < kEncodingSniffBytes) text += "\xC3\xA9";
        return text;
    }();
    struct Case {
        const char* name;
        // With an LF at offset 0, a Shift-JIS pair starting at kEncodingSniffBytes - 1 still
        // decides, while one at kEncodingSniffBytes + 1 comes too late and the answer is AsciiLfs.
        std::string held;
        // Matters most for a cut sequence. After a whole character, a lone E6 at DocumentEnd makes
        // the text ShiftJis, but at Delivered its rest may still come, and the whole character
        // decides Utf8. A sequence cut by the limit itself does not count against UTF-8: in two
        // bytes of room E6 97 just fits, and the A behind it is not looked at.
        HeldEnd end;
        // AsciiLfs lets the LFs go out without settling the encoding: a stream that has passed
        // this point can still end as ShiftJis.
        AutoDecision decision;
    };
    // clang-format off
    const Case cases[] = {
        {"nothing held in an ASCII document",          "",                            end,       Utf8},
        {"nothing held yet",                           "",                            more,      Wait},
        {"an LF in a file waits",                      "\nAB",                        more,      Wait},
        {"an LF in a device does not",                 "\nAB",                        delivered, AsciiLfs},
        {"an LF at the end of an ASCII document",      "\nAB",                        end,       Utf8},
        {"an LF waits 64 KiB at most",                 "\n" + ascii,                  more,      AsciiLfs},
        {"Shift-JIS just within an LF's wait",         "\n" + ascii.substr(2) + "\x93\xFA", more, ShiftJis},
        {"Shift-JIS beyond an LF's wait",              "\n" + ascii + "\x93\xFA",     more,      AsciiLfs},
        {"UTF-8 after an LF",                          "\nAB\xE6\x97\xA5",            delivered, Utf8},
        {"a Shift-JIS pair",                           "\x93\xFA",                    more,      ShiftJis},
        {"half-width katakana, valid UTF-8 at first",  "\xC3\xA8\xB1",                more,      ShiftJis},
        {"UTF-8 then Shift-JIS within 64 KiB",         "\xC3\xA9 \x93\xFA",           delivered, ShiftJis},
        {"a file reads on for its 64 KiB",             "\xE6\x97\xA5",                more,      Wait},
        {"a device's whole character decides",         "\xE6\x97\xA5",                delivered, Utf8},
        {"a whole character at the document's end",    "\xE6\x97\xA5",                end,       Utf8},
        {"a device's first character not yet whole",   "\xE6\x97",                    delivered, Wait},
        {"a sequence cut by the document's end",       "\xC3",                        end,       ShiftJis},
        {"cut by the end after a whole one",           "\xE6\x97\xA5\xE6",            end,       ShiftJis},
        {"cut by a delivery after a whole one",        "\xE6\x97\xA5\xE6",            delivered, Utf8},
        {"a sequence cut by a byte",                   "\xE6\x97" "A",                delivered, ShiftJis},
        {"a byte order mark",                          "\xEF\xBB\xBF",                delivered, Utf8},
        {"64 KiB of UTF-8 decide",                     validUtf8 + "\x93\xFA",        more,      Utf8},
        {"a sequence cut by the 64 KiB's end",         validUtf8.substr(2) + "\xE6\x97" "A", end, Utf8},
        {"the 64 KiB end the document cut",            validUtf8.substr(2) + "\xE6\x97", end,     Utf8},
        {"less than 64 KiB the document cut",          validUtf8.substr(2) + "\xE6",  end,       ShiftJis},
    };
    // clang-format on
    const auto name = [](AutoDecision decision) {
        switch (decision) {
            case Wait:
                return "Wait";
            case AsciiLfs:
                return "AsciiLfs";
            case Utf8:
                return "Utf8";
            case ShiftJis:
                return "ShiftJis";
        }
        return "?";
    };
    for (const Case& c : cases) {
        const std::span<const std::uint8_t> held(
            reinterpret_cast<const std::uint8_t*>(c.held.data()), c.held.size());
        EXPECT_EQ(name(decideAutoEncoding(held, c.end)), std::string(name(c.decision))) << c.name;
    }
}

TEST(DocumentStream, AutoReadsAFileByItsFirstNonAsciiBytesHoweverLateTheyCome) {
    const std::string sjis = "\x93\xFA\x96\x7B\r\n\x82\xA0\n";
    const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC\r\n\xE3\x81\x82\n";
    // What the UTF-8 text converts to: the characters of sjis, with the last LF completed to CR
    // LF, which sjis itself leaves bare.
    const std::string utf8Twin = "\x93\xFA\x96\x7B\r\n\x82\xA0\r\n";
    const std::string crLf = asciiLines(100000);  // CR LF lines: the same in either reading
    std::string crLfLines;
    for (std::size_t i = 0; i < 100000 / 8; ++i) crLfLines += "CDEFGA\r\n";
    // 8750 lines, enough to outlast an LF's wait. Their LFs go out as CR LF, and the Shift-JIS
    // lines behind them then get their CRs too, so the line ends stay alike.
    const std::string lfLines = asciiLines(70000);
    std::string lfLinesCompleted;
    for (char byte : lfLines)
        lfLinesCompleted += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
    struct Case {
        const char* name;
        std::string text;
        std::string out;
        DocumentEncoding encoding;
    };
    // clang-format off
    const Case cases[] = {
        {"Shift-JIS after 64 KiB of ASCII",          std::string(kEncodingSniffBytes, 'A') + sjis, std::string(kEncodingSniffBytes, 'A') + sjis, DocumentEncoding::ShiftJis},
        {"Shift-JIS after CR LF lines",              crLfLines + sjis,            crLfLines + sjis,                DocumentEncoding::ShiftJis},
        {"UTF-8 after CR LF lines",                  crLfLines + utf8,            crLfLines + utf8Twin,            DocumentEncoding::Utf8},
        {"Shift-JIS after a line with an LF",        "Title\n" + sjis,            "Title\n" + sjis,                DocumentEncoding::ShiftJis},
        {"UTF-8 after a line with an LF",            "Title\n" + utf8,            "Title\r\n" + utf8Twin,          DocumentEncoding::Utf8},
        {"Shift-JIS after 64 KiB of LF lines",       lfLines + sjis,              lfLinesCompleted + "\x93\xFA\x96\x7B\r\n\x82\xA0\r\n", DocumentEncoding::ShiftJis},
        {"a sequence cut by the file's end",         "ABC \xC3",                  "ABC \xC3",                      DocumentEncoding::ShiftJis},
        {"a sequence cut by what follows",           "AB\n\xE6\x97" "A",          "AB\n\xE6\x97" "A",              DocumentEncoding::ShiftJis},
        {"Shift-JIS within the first 64 KiB",        "AB\n\x93\xFA\n",            "AB\n\x93\xFA\n",                DocumentEncoding::ShiftJis},
        {"an ASCII document with LFs",               "AB\nC\n",                   "AB\r\nC\r\n",                   DocumentEncoding::Utf8},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Small pieces put seams inside characters: the first 7 bytes of "Title\n" followed by
        // UTF-8 stop one byte into the first kanji. The output must not depend on that.
        for (std::size_t piece : {std::size_t{7}, std::size_t{5000}}) {
            PieceSource source{.text = c.text, .piece = piece};
            DocumentStream stream(DocumentEncoding::Auto, false);
            EXPECT_EQ(readAll(stream, source, 3000), c.out) << c.name << ", pieces of " << piece;
            EXPECT_EQ(stream.encoding(), c.encoding) << c.name;
        }
    }
}

// A device that delivers `pieces` one read each and, between them, has nothing: the read
// comes back interrupted, as a wake-up brings it back while a pipe sends nothing.
struct PausingSource {
    std::vector<std::string> pieces;
    std::size_t next = 0;
    // Flipped by each call before the end: the first call pauses, the second delivers, and so on,
    // so one interrupted read comes before each piece.
    bool paused = false;

    DocumentSource source() {
        return [this](std::span<std::uint8_t> buffer) -> SourceRead {
            // Tested before the flip, so the end follows the last piece without a pause. Its
            // result is not marked interrupted, which sets it apart from one.
            if (next == pieces.size()) return {};
            if ((paused = !paused)) return {.count = 0, .failed = false, .interrupted = true};
            const std::string& piece = pieces[next++];
            EXPECT_LE(piece.size(), buffer.size());
            std::memcpy(buffer.data(), piece.data(), piece.size());
            return {.count = piece.size()};
        };
    }
};

// Under auto, what a device has delivered is given out at once unless its reading waits for
// the decision: then only the rest of its first non-ASCII character is waited for.
TEST(DocumentStream, ADeviceGivesOutAtOnceWhatReadsTheSameInBothEncodings) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        // An LF that arrives alone goes out at once as CR LF, and later LFs follow suit even if
        // the text proves to be Shift-JIS. Delivered together with Shift-JIS bytes, it stays bare.
        std::vector<std::string> reads;  // what each read gives, "" where it is interrupted
        DocumentEncoding encoding;
    };
    // clang-format off
    const Case cases[] = {
        {"a line, a pause, Shift-JIS", {"Title\n", "\x93\xFA\r\n"}, {"", "Title\r\n", "", "\x93\xFA\r\n"}, DocumentEncoding::ShiftJis},
        {"a line, a pause, Shift-JIS with LFs", {"Title\n", "\x93\xFA\nA\n"}, {"", "Title\r\n", "", "\x93\xFA\r\nA\r\n"}, DocumentEncoding::ShiftJis},
        {"a line and Shift-JIS together", {"Title\n\x93\xFA\n"}, {"", "Title\n\x93\xFA\n"}, DocumentEncoding::ShiftJis},
        {"a character in two deliveries", {"AB\xE6", "\x97\xA5\n"}, {"", "AB", "", "\x93\xFA\r\n"}, DocumentEncoding::Utf8},
        {"an LF before a cut character waits", {"AB\n\xE6", "\x97\xA5"}, {"", "AB", "", "\r\n\x93\xFA"}, DocumentEncoding::Utf8},
        {"a lead byte at the end", {"AB\xC3"}, {"", "AB", "\xC3"}, DocumentEncoding::ShiftJis},
        {"one byte at a time", {"A", "\n", "\xE6", "\x97", "\xA5"}, {"", "A", "", "\r\n", "", "", "", "\x93\xFA"}, DocumentEncoding::Utf8},
    };
    // clang-format on
    for (const Case& c : cases) {
        PausingSource source{.pieces = c.pieces};
        DocumentStream stream(DocumentEncoding::Auto, true);
        const DocumentSource read = source.source();
        std::vector<std::uint8_t> block(10000);
        std::vector<std::string> reads;
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            // When a delivery gives nothing out, the stream calls the source again and the next
            // pause ends the read. One byte at a time, the pause before E6 gives an empty read, E6
            // and the pause after it a second, 97 and its pause a third, and A5 then completes the
            // character.
            const SourceRead result = stream.read(read, block);
            EXPECT_FALSE(result.failed) << c.name;
            EXPECT_EQ(result.interrupted, result.count == 0) << c.name << ", read " << i;
            reads.emplace_back(block.begin(),
                               block.begin() + static_cast<std::ptrdiff_t>(result.count));
        }
        EXPECT_EQ(reads, c.reads) << c.name;
        EXPECT_EQ(stream.read(read, block).count, 0u) << c.name;
        EXPECT_EQ(stream.encoding(), c.encoding) << c.name;
    }
}

TEST(DocumentStream, ADeviceIsDecidedAndReadFromWhatItHasDelivered) {
    PieceSource source{.text = "\xE6\x97\xA5\nAB\n", .piece = 4};
    DocumentStream stream(DocumentEncoding::Auto, true);
    std::vector<std::uint8_t> block(10000);
    const DocumentSource read = source.source();
    SourceRead result = stream.read(read, block);
    // One call is enough: the 4 bytes delivered hold a whole character and its LF, so the stream
    // neither fills the block nor reads on towards the sniffing limit.
    EXPECT_EQ(source.reads, 1);
    EXPECT_EQ(stream.encoding(), DocumentEncoding::Utf8);
    EXPECT_EQ(std::string(block.begin(), block.begin() + result.count), "\x93\xFA\r\n");
    result = stream.read(read, block);
    EXPECT_EQ(std::string(block.begin(), block.begin() + result.count), "AB\r\n");
}

TEST(DocumentStream, AFailingSourceFailsOnlyWhenNothingCameBefore) {
    PieceSource failing{.text = "AB\n", .failAt = 0};
    DocumentStream first(DocumentEncoding::Auto, false);
    std::vector<std::uint8_t> block(100);
    EXPECT_TRUE(first.read(failing.source(), block).failed);

    // Reads start at 0, 4 and 8. The third fails with 8 bytes in hand, so these are given out
    // first and the next read reports the failure.
    PieceSource late{.text = "ABCDEFGHIJ\n", .piece = 4, .failAt = 8};
    DocumentStream second(DocumentEncoding::Utf8, false);
    const DocumentSource read = late.source();
    SourceRead result = second.read(read, block);
    EXPECT_EQ(std::string(block.begin(), block.begin() + result.count), "ABCDEFGH");
    EXPECT_TRUE(second.read(read, block).failed);
}

// A FIFO that has delivered a line, its writer still open: the read returns the line at once
// rather than waiting for 64 KiB or the writer's end.
TEST(DocumentStream, AHostFifoIsNotWaitedOnForTheSniff) {
    char pattern[] = "/tmp/rumo-fifo-XXXXXX";
    const std::filesystem::path directory = ::mkdtemp(pattern);
    const std::filesystem::path previous = std::filesystem::current_path();
    // The fatal check comes before the directory change and the thread: a return later on would
    // destroy a thread that is not joined.
    ASSERT_EQ(::mkfifo((directory / "PIPE").c_str(), 0600), 0);
    std::filesystem::current_path(directory);

    std::mutex mutex;
    std::condition_variable changed;
    bool readDone = false;
    bool writerGaveUp = false;
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs a thread of
    // its own.
    std::thread writer([&] {
        const int fd = ::open((directory / "PIPE").c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        const bool written = ::write(fd, "\xE6\x97\xA5\n", 4) == 4;
        // The descriptor stays open during the wait: closing it would look like the end of the
        // document, and a read that waits too long would go unnoticed.
        std::unique_lock lock(mutex);
        // A reader that waits for more than the line keeps the writer here until it gives up.
        writerGaveUp =
            !written || !changed.wait_for(lock, std::chrono::seconds(10), [&] { return readDone; });
        ::close(fd);
    });
    HostFiles files;
    const std::optional<std::string> here = files.currentDirectory(3);
    const OpenResult opened = files.open("C:\\" + here.value_or("") + "\\PIPE");
    std::vector<std::uint8_t> block(10000);
    const ReadResult result = files.read(opened.handle, block);
    {
        // Set under the mutex, so that the change cannot slip in between the writer's check of
        // readDone and its wait.
        std::lock_guard lock(mutex);
        readDone = true;
    }
    changed.notify_all();
    writer.join();
    files.close(opened.handle);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
    // Checked only after the join and the cleanup, so that a failure leaves nothing behind.
    EXPECT_EQ(opened.error, 0);
    EXPECT_FALSE(writerGaveUp);
    EXPECT_EQ(std::string(block.begin(), block.begin() + result.count), "\x93\xFA\r\n");
}

}  // namespace
}  // namespace rumo::platform
