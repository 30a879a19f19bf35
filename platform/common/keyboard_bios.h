#pragma once
// The machine's keyboard as both machines share it: the 16-entry key buffer, the shift
// state, the function-key definitions that turn programmable keys into bytes, and the
// hooks of the keyboard and STOP interrupts. The host's input thread and the simulated
// machine's key script press keys here; the console's input services read bytes here.
//
// Thread safety: pressKey/pressStop may run on another thread than the readers; every
// member function is safe to call concurrently.

#include <cstdint>
#include <optional>

#include "platform/keyboard.h"

namespace rumo::platform {

// One key press as a machine produces it.
struct KeyPress {
    KeyEntry entry;
    std::uint8_t shiftState = 0;
    bool isStop = false;  // the STOP key: goes to the STOP handler, never to the buffer
    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

class KeyboardBios : public KeyboardHardware {
public:
    KeyboardBios();
    ~KeyboardBios() override;

    // A key was pressed: the entry is stored (dropped when the buffer is full), then the
    // installed keyboard handler sees it and may remove it. STOP goes to the STOP handler.
    void press(const KeyPress& key);

    // Console input: the next byte without waiting (programmable keys give the bytes of
    // their definition), or nothing.
    std::optional<std::uint8_t> readByte();
    // Discards every key typed so far.
    void flush();
    // True when a byte is ready to read.
    bool hasInput();

    // KeyboardHardware
    FunctionKeyDefinitions readFunctionKeys() override;
    void writeFunctionKeys(const FunctionKeyDefinitions& definitions) override;
    void setKeyboardHandler(KeyboardHandler* handler) override;
    void setStopHandler(StopHandler* handler) override;
    std::uint8_t shiftState() override;

private:
    struct State;
    State* state_;
};

}  // namespace rumo::platform
