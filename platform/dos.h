#pragma once
// The operating system's services as the program relies on them: version, command tail,
// drives and directories, files, and the console's byte-level input and output.
// Both machines (host and simulated) implement these interfaces; nothing above the
// platform layer knows which one it talks to.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rumo::platform {

struct DosVersion {
    std::uint8_t major = 3;
    std::uint8_t minor = 30;
};

// Error numbers as the operating system reports them (open, read, extended error).
namespace dos_error {
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kInvalidDrive = 15;
inline constexpr std::uint16_t kSharingViolation = 32;
inline constexpr std::uint16_t kLockViolation = 33;
}  // namespace dos_error

class DosSystem {
  public:
    virtual ~DosSystem() = default;
    virtual DosVersion version() = 0;
    // The command tail as typed, up to (not including) its terminating CR.
    virtual std::string commandTail() = 0;
};

struct OpenResult {
    int handle = -1;          // valid when error == 0
    std::uint16_t error = 0;  // the system's error number on failure
};

struct ReadResult {
    std::size_t count = 0;    // bytes delivered; 0 means the end
    std::uint16_t error = 0;  // non-zero when the read failed
    // A device's read that was woken (a key, a signal) before any byte came: nothing was
    // read and the end is not reached; the caller looks at the break key and asks again.
    bool interrupted = false;
};

class DosFiles {
  public:
    virtual ~DosFiles() = default;
    // 0 = A, 1 = B, 2 = C, ...
    virtual std::uint8_t currentDrive() = 0;
    // driveNumber: 1 = A, 2 = B, ... The directory without drive and leading "\"
    // ("" for the root), or nothing when the drive does not exist.
    virtual std::optional<std::string> currentDirectory(std::uint8_t driveNumber) = 0;
    // Opens an existing file for reading, by its full normalised name ("C:\DIR\FILE.EXT").
    virtual OpenResult open(std::string_view fullName) = 0;
    // The extended error of the last failed call (the reason behind an access denial).
    virtual std::uint16_t extendedError() = 0;
    virtual bool isCharacterDevice(int handle) = 0;
    // Switches a character device to raw mode; false when that fails.
    virtual bool setRawMode(int handle) = 0;
    virtual ReadResult read(int handle, std::span<std::uint8_t> buffer) = 0;
    virtual void close(int handle) = 0;
};

// The console as the operating system offers it. Bytes are Shift-JIS.
class DosConsole {
  public:
    virtual ~DosConsole() = default;
    // Direct console output, one byte (error reports, the key prompt, "*Break*", the bell).
    // The console driver acts on escape sequences in it (cursor position, function-key line,
    // line mode) instead of showing them.
    virtual void writeDirect(std::uint8_t byte) = 0;
    // Direct console input without waiting: the next byte of the keyboard, or nothing.
    virtual std::optional<std::uint8_t> readDirect() = 0;
    // Console input that waits for a byte, without echo.
    virtual std::uint8_t readWaiting() = 0;
    // Discards every key typed so far.
    virtual void flushKeyboard() = 0;
    // Device information of handles 0 and 1: true when the handle is the console device.
    virtual bool standardInputIsConsole() = 0;
    virtual bool standardOutputIsConsole() = 0;
    // Writes to handle 1; false when the write failed.
    virtual bool writeStandardOutput(std::span<const std::uint8_t> bytes) = 0;
    // Reads one byte from handle 0; nothing at its end.
    virtual std::optional<std::uint8_t> readStandardInput() = 0;
    // Break checking of the operating system: read, and set.
    virtual bool breakChecking() = 0;
    virtual void setBreakChecking(bool on) = 0;
    // The operating system's network installation check (version 3 or later).
    virtual bool networkInstalled() = 0;
    // The printer behind the console's printer echo.
    virtual void writePrinter(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace rumo::platform
