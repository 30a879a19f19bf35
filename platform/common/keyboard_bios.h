#pragma once
// The machine's keyboard as both machines share it: the 16-entry key buffer, the shift
// state, the function-key definitions that turn programmable keys into bytes, and the
// hooks of the keyboard and STOP interrupts. The host's input thread and the simulated
// machine's key script press keys here; the console's input services read bytes here.
//
// Thread safety: press() may run on another thread than the readers; every member function
// is safe to call concurrently. The installed handlers run inside press() with the keyboard
// locked, as an interrupt handler runs with the keyboard's interrupt masked: they must only
// decide and post flags, and must not call back into this object.

#include <cstdint>
#include <memory>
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

inline constexpr int kKeyBufferEntries = 16;

// The definitions the machine holds before the program installs its own: the user's keys.
FunctionKeyDefinitions userFunctionKeyDefinitions();

class KeyboardBios : public KeyboardHardware {
  public:
    KeyboardBios();
    ~KeyboardBios() override;
    KeyboardBios(const KeyboardBios&) = delete;
    KeyboardBios& operator=(const KeyboardBios&) = delete;

    // A key was pressed: the entry is stored (dropped when the buffer is full), then the
    // installed keyboard handler sees it, also when it was dropped, and may remove it. STOP
    // goes to the STOP handler.
    void press(const KeyPress& key);

    // Console input: the next byte without waiting (programmable keys give the bytes of
    // their definition), or nothing.
    std::optional<std::uint8_t> readByte();
    // Discards every key typed so far, with the rest of a definition being read.
    void flush();
    // True when a byte is ready to read.
    bool hasInput();
    // Entries waiting in the buffer (a definition being read no longer counts).
    int bufferedEntries();

    // KeyboardHardware
    FunctionKeyDefinitions readFunctionKeys() override;
    void writeFunctionKeys(const FunctionKeyDefinitions& definitions) override;
    void setKeyboardHandler(KeyboardHandler* handler) override;
    void setStopHandler(StopHandler* handler) override;
    void requestEnd() override;
    std::uint8_t shiftState() override;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace rumo::platform
