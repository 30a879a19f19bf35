#pragma once
// The machine's keyboard: the key buffer the system fills, the shift state, the
// programmable function-key definitions, and the two places where the program can hook in
// (the keyboard interrupt, after the system stored a key, and the STOP key, which also hears
// of an end asked for from outside).

#include <array>
#include <cstdint>
#include <optional>

namespace rumo::platform {

// Key codes of the machine's keyboard (the high byte of a buffer entry).
namespace key_code {
inline constexpr std::uint8_t kEsc = 0x00;
inline constexpr std::uint8_t kBackspace = 0x0E;
inline constexpr std::uint8_t kTab = 0x0F;
inline constexpr std::uint8_t kQ = 0x10;
inline constexpr std::uint8_t kReturn = 0x1C;
inline constexpr std::uint8_t kA = 0x1D;
inline constexpr std::uint8_t kS = 0x1E;
inline constexpr std::uint8_t kZ = 0x29;
inline constexpr std::uint8_t kC = 0x2B;
inline constexpr std::uint8_t kSpace = 0x34;
inline constexpr std::uint8_t kRollUp = 0x36;
inline constexpr std::uint8_t kRollDown = 0x37;
inline constexpr std::uint8_t kIns = 0x38;
inline constexpr std::uint8_t kDel = 0x39;
inline constexpr std::uint8_t kUp = 0x3A;
inline constexpr std::uint8_t kLeft = 0x3B;
inline constexpr std::uint8_t kRight = 0x3C;
inline constexpr std::uint8_t kDown = 0x3D;
inline constexpr std::uint8_t kHomeClr = 0x3E;
inline constexpr std::uint8_t kHelp = 0x3F;
inline constexpr std::uint8_t kStop = 0x60;
inline constexpr std::uint8_t kCopy = 0x61;
inline constexpr std::uint8_t kF1 = 0x62;  // F1..F10 are 62h..6Bh
inline constexpr std::uint8_t kShift = 0x70;
inline constexpr std::uint8_t kCaps = 0x71;
inline constexpr std::uint8_t kKana = 0x72;
inline constexpr std::uint8_t kGrph = 0x73;
inline constexpr std::uint8_t kCtrl = 0x74;
}  // namespace key_code

// Bits of the shift state byte.
namespace shift_bit {
inline constexpr std::uint8_t kShift = 0x01;
inline constexpr std::uint8_t kCaps = 0x02;
inline constexpr std::uint8_t kKana = 0x04;
inline constexpr std::uint8_t kGrph = 0x08;
inline constexpr std::uint8_t kCtrl = 0x10;
}  // namespace shift_bit

// One entry of the key buffer: the character byte and the key code.
struct KeyEntry {
    std::uint8_t character = 0;
    std::uint8_t keyCode = 0;
    friend bool operator==(const KeyEntry&, const KeyEntry&) = default;
};

// 20 entries of 16 bytes (F1..F10, SHIFT+F1..F10), then 11 entries of 6 bytes (ROLL UP,
// ROLL DOWN, INS, DEL, Up, Left, Right, Down, HOME/CLR, HELP, SHIFT+HOME/CLR).
using FunctionKeyDefinitions = std::array<std::uint8_t, 386>;

// Runs at interrupt time (host: on the input thread) right after the system stored a key.
// It must only decide and post flags. Returns true to remove the entry from the buffer.
class KeyboardHandler {
  public:
    virtual ~KeyboardHandler() = default;
    virtual bool onKeyStored(KeyEntry entry, std::uint8_t shiftState) = 0;
};

// Runs at interrupt time when the STOP key is pressed, and when the program is asked from
// outside to end in order (a termination signal). Like the keyboard handler it must only
// decide and post flags.
class StopHandler {
  public:
    virtual ~StopHandler() = default;
    virtual void onStopKey() = 0;
    virtual void onEndRequest() = 0;
};

class KeyboardHardware {
  public:
    virtual ~KeyboardHardware() = default;
    virtual FunctionKeyDefinitions readFunctionKeys() = 0;
    virtual void writeFunctionKeys(const FunctionKeyDefinitions& definitions) = 0;
    // nullptr gives the system's own handler back.
    virtual void setKeyboardHandler(KeyboardHandler* handler) = 0;
    virtual void setStopHandler(StopHandler* handler) = 0;
    // From any thread: asks the program for an orderly end. The STOP handler hears of it; a
    // request made while none is installed waits for the next one installed, so that a
    // request made before the program hooked in is not lost.
    virtual void requestEnd() = 0;
    // The shift state that came with the key most recently read from the console.
    virtual std::uint8_t shiftState() = 0;
};

}  // namespace rumo::platform
