#pragma once
// The document channels: opening a document for input, reading it byte by byte from blocks
// and line by line, the end-of-document test, and closing every channel at the end.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "runtime/byte_string.h"
#include "runtime/service_hooks.h"

namespace rumo {

enum class ChannelMode { Input };

// What readByte gives when the document has nothing more.
inline constexpr int kEndMark = -1;

// The block size that -1 selects.
inline constexpr int kDefaultBlockSize = 512;

struct FileChannel {
    int number = 0;
    ChannelMode mode = ChannelMode::Input;
    int handle = -1;
    bool isCharacterDevice = false;
    bool dataAvailable = true;
    std::size_t blockSize = 0;
    std::size_t blockCount = 0;
    std::size_t blockPosition = 0;
    std::vector<std::uint8_t> block;
    std::string fullName;
};

class Documents {
  public:
    static constexpr int kHighestChannel = 255;
    // The longest line readLine delivers.
    static constexpr std::size_t kMaxLineLength = 32766;

    Documents(platform::DosSystem& system, platform::DosFiles& files)
        : system_(system), files_(files) {}
    ~Documents() { closeAll(); }
    Documents(const Documents&) = delete;
    Documents& operator=(const Documents&) = delete;

    // Opens the named document on channel (1..255), reading blockSize bytes per system read
    // (-1 for the default). A failure leaves nothing open.
    void openForInput(const ByteString& name, int channel, int blockSize);
    // The next line, without its CR or CR LF. Raises 62 when the document is already at its
    // end.
    ByteString readLine(int channel);
    // -1 when nothing but the end is left, else 0. Consumes no document byte.
    int atEndOfFile(int channel);

    // The next byte of an open channel (0..255), or kEndMark.
    int readByte(int channel);
    // Gives back the byte just taken by readByte.
    void unreadByte(int channel);

    // Run before every read from the system, so that a device that never ends a line (or a
    // very long document) cannot keep the break key and the end requests from being seen.
    void setBreakChecker(BreakChecker* checker) { breakChecker_ = checker; }

    // Closes every open channel (the orderly end).
    void closeAll();

    // The open channel, or nothing.
    const FileChannel* channel(int number) const;

  private:
    FileChannel& openChannel(int number);
    int takeByte(FileChannel& channel);
    void refill(FileChannel& channel);
    [[noreturn]] void raiseReadFailure(const FileChannel& channel);
    void discard(int number);

    platform::DosSystem& system_;
    platform::DosFiles& files_;
    std::array<std::unique_ptr<FileChannel>, kHighestChannel + 1> channels_{};
    BreakChecker* breakChecker_ = nullptr;
};

}  // namespace rumo
