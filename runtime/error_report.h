#pragma once
// The report of an error that nobody traps, and the message texts behind it. The report is
// written byte by byte through the operating system's direct console output.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/dos.h"
#include "runtime/error.h"

namespace rumo {

inline constexpr ErrorCode kStringSpaceCorrupt = 0x9000;
inline constexpr ErrorCode kOutOfStackSpace = 0x9007;
inline constexpr ErrorCode kNoStatementToResume = 0x9400;
inline constexpr ErrorCode kSystemTooOld = 0x9800;
inline constexpr ErrorCode kStartUpFailed = 0x9801;
inline constexpr ErrorCode kNotEnoughMemoryAtStart = 0x9802;
inline constexpr ErrorCode kMemoryBlocksDamaged = 0x9803;
inline constexpr ErrorCode kHeapDamaged = 0x9804;

// The first of the internal failures; these are never trapped.
inline constexpr ErrorCode kFirstInternalFailure = 0x9000;
// From here up the report names no line.
inline constexpr ErrorCode kFirstWithoutLine = 0x9400;
// From here up (the start-up failures) the report has no location at all.
inline constexpr ErrorCode kFirstStartUpFailure = 0x9800;

// Shift-JIS texts.
std::string_view errorMessage(ErrorCode code);
std::string_view keyPromptText();
// What an error's message means in English, for the host's line on standard error; empty
// for a code without a message of its own.
std::string_view englishErrorMessage(ErrorCode code);

// Where the failure happened, as the report names it.
struct FailureLocation {
    // The line number of the last statement that starts before the failing point; nothing
    // when no statement does.
    std::optional<std::uint16_t> lineNumber;
    std::string_view unitName;  // 8 bytes
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

void writeLineEnd(platform::DosConsole& console);
void writeDirectText(platform::DosConsole& console, std::string_view text);

// Line end, message, the location line where the code has one, line end.
void writeErrorReport(platform::DosConsole& console, ErrorCode code,
                      const FailureLocation& location);

}  // namespace rumo
