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
    std::optional<std::size_t> failAt{};  // fail a read that starts here
    std::size_t position = 0;
    int reads = 0;

    DocumentSource source() {
        return [this](std::span<std::uint8_t> buffer) -> SourceRead {
            ++reads;
            if (failAt && position == *failAt) return {0, true};
            const std::size_t count = std::min({buffer.size(), piece, text.size() - position});
            std::memcpy(buffer.data(), text.data() + position, count);
            position += count;
            return {count, false};
        };
    }
};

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
            EXPECT_EQ(out.size(), utf8.size() + 30000 / 8 - 1);  // CR before each LF, a pair
            EXPECT_EQ(out.substr(out.size() - 2), "\x93\xFA");
        }
    }
}

TEST(DocumentStream, AutoReadsAnythingElseAsStored) {
    // Valid UTF-8 for 64 KiB, then a Shift-JIS pair: the sniffed part decides.
    const std::string late = std::string(kEncodingSniffBytes, 'A') + "\x93\xFA\n";
    // Shift-JIS within the sniffed part, and a sequence cut by what comes after it.
    for (const std::string& text : {std::string("AB\n\x93\xFA\n"), std::string("AB\n\xE6\x97"
                                                                               "A")}) {
        PieceSource source{.text = text};
        DocumentStream stream(DocumentEncoding::Auto, false);
        EXPECT_EQ(readAll(stream, source, 3), text);
        EXPECT_EQ(stream.encoding(), DocumentEncoding::ShiftJis);
    }
    PieceSource source{.text = late, .piece = 5000};
    DocumentStream stream(DocumentEncoding::Auto, false);
    // Each byte of the pair is an invalid piece of UTF-8 of its own.
    const std::string out = readAll(stream, source, 10000);
    EXPECT_EQ(out.substr(0, kEncodingSniffBytes), std::string(kEncodingSniffBytes, 'A'));
    EXPECT_EQ(out.substr(kEncodingSniffBytes), "\x81\xAC\x81\xAC\r\n");
}

TEST(DocumentStream, ADeviceIsDecidedAndReadFromWhatItHasDelivered) {
    PieceSource source{.text = "\xE6\x97\xA5\nAB\n", .piece = 4};
    DocumentStream stream(DocumentEncoding::Auto, true);
    std::vector<std::uint8_t> block(10000);
    const DocumentSource read = source.source();
    SourceRead result = stream.read(read, block);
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
    ASSERT_EQ(::mkfifo((directory / "PIPE").c_str(), 0600), 0);
    std::filesystem::current_path(directory);

    std::mutex mutex;
    std::condition_variable changed;
    bool readDone = false;
    bool writerGaveUp = false;
    std::thread writer([&] {
        const int fd = ::open((directory / "PIPE").c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        const bool written = ::write(fd, "\xE6\x97\xA5\n", 4) == 4;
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
        std::lock_guard lock(mutex);
        readDone = true;
    }
    changed.notify_all();
    writer.join();
    files.close(opened.handle);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
    EXPECT_EQ(opened.error, 0);
    EXPECT_FALSE(writerGaveUp);
    EXPECT_EQ(std::string(block.begin(), block.begin() + result.count), "\x93\xFA\r\n");
}

}  // namespace
}  // namespace rumo::platform
