#pragma once
// The system's errors. A service that fails raises its error number; the failing operation
// is abandoned and returns nothing. The one place that catches a raised error is the
// player's statement runner, which asks the error state what follows.

#include <cstdint>

namespace rumo {

// 0: none. 1..255: ordinary errors the player's handler can receive. 9000h and up:
// internal failures, never trapped. 800Dh marks an end by the break key.
using ErrorCode = std::uint16_t;

inline constexpr ErrorCode kIllegalFunctionCall = 5;
inline constexpr ErrorCode kOverflow = 6;
inline constexpr ErrorCode kOutOfMemory = 7;
inline constexpr ErrorCode kDivisionByZero = 11;
inline constexpr ErrorCode kTypeMismatch = 13;
inline constexpr ErrorCode kOutOfStringSpace = 14;
inline constexpr ErrorCode kCannotContinue = 19;
inline constexpr ErrorCode kResumeWithoutError = 20;
inline constexpr ErrorCode kBadFileNumber = 52;
inline constexpr ErrorCode kFileNotFound = 53;
inline constexpr ErrorCode kFileAlreadyOpen = 55;
inline constexpr ErrorCode kDeviceIoError = 57;
inline constexpr ErrorCode kInputPastEnd = 62;
inline constexpr ErrorCode kBadFileName = 64;
inline constexpr ErrorCode kDeviceUnavailable = 68;
inline constexpr ErrorCode kPermissionDenied = 70;
inline constexpr ErrorCode kFeatureUnavailable = 73;
inline constexpr ErrorCode kPathFileAccessError = 75;
inline constexpr ErrorCode kPathNotFound = 76;
inline constexpr ErrorCode kBreakMarker = 0x800D;

// The one exception type of raised errors.
struct RaisedError {
    ErrorCode code = 0;
};

[[noreturn]] inline void raiseError(ErrorCode code) {
    throw RaisedError{code};
}

// Thrown to leave the program's logic for its orderly end; main catches it and runs the end
// steps. pendingError is the error number still set when the end begins (an untrapped
// error, or kBreakMarker after a break): it decides the key prompt. 0 ends quietly.
struct ProgramEnd {
    ErrorCode pendingError = 0;
};

}  // namespace rumo
