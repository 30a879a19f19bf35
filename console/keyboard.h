#pragma once
// The program's keyboard: the key poll without waiting, and the controls that work at any
// time (STOP and CTRL+C break, CTRL+S pauses, CTRL+COPY switches the printer echo). The
// keyboard and STOP handlers only post requests; checkBreak acts on them on the program's
// thread.

#include <atomic>
#include <cstdint>
#include <functional>

#include "console/console_state.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/tone_hardware.h"
#include "runtime/byte_string.h"
#include "runtime/service_hooks.h"

namespace rumo {

// The text written at the operating system's cursor when a break ends the program.
inline constexpr char kBreakMessage[] = "*Break*";

struct KeyboardState {
    bool inputRedirected = false;
    platform::FunctionKeyDefinitions savedFunctionKeys{};
    bool functionKeysSaved = false;
    bool handlersInstalled = false;
    // Posted by the handlers (another thread on the host), taken by checkBreak.
    std::atomic<bool> requestPosted{false};
    std::atomic<bool> breakRequest{false};
    std::atomic<bool> pauseRequest{false};
    std::atomic<bool> echoRequest{false};
    // An orderly end asked for from outside the program (a termination signal).
    std::atomic<bool> endRequest{false};
    // Read by the keyboard handler, written by checkBreak.
    std::atomic<bool> paused{false};
};

// What the keyboard handler does with the entry the system just stored.
struct StoredKeyDecision {
    bool removeEntry = false;
    bool echoRequest = false;
    bool pauseRequest = false;
    bool breakRequest = false;
    friend bool operator==(const StoredKeyDecision&, const StoredKeyDecision&) = default;
};

StoredKeyDecision decideStoredKey(platform::KeyEntry entry, std::uint8_t shiftState, bool paused,
                                  bool networkInstalled);

class Keyboard : public BreakChecker,
                 public platform::KeyboardHandler,
                 public platform::StopHandler {
  public:
    Keyboard(platform::DosSystem& system, platform::DosConsole& dos,
             platform::KeyboardHardware& hardware, platform::ToneHardware& tone,
             ConsoleState& console);
    ~Keyboard() override;
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Part of the console's set-up: saves the user's function keys, installs the program's,
    // hooks the STOP key.
    void setUp();
    void setInputRedirected(bool redirected) { state_.inputRedirected = redirected; }
    // Part of the console's give-back: the system's handlers, then the user's function keys.
    void giveBackHandlers();
    void giveBackFunctionKeys();

    // At most one key, without waiting: empty, one byte, or two bytes (0 and a key number,
    // or a Shift-JIS pair). With standard input redirected and exhausted the program ends.
    ByteString pollKey();

    // Acts on the posted requests; waits while paused; does not return after a break.
    void checkBreak() override;

    // Asks for an orderly end with no message; safe from any thread. The keyboard hardware's
    // end request (a termination signal) arrives here through the STOP handler.
    void requestEnd();

    // Told on the program's thread each time a pause (CTRL+S) begins or ends: for a status
    // shown outside the screen.
    void setPauseListener(std::function<void(bool paused)> listener) {
        pauseListener_ = std::move(listener);
    }

    // The handlers (interrupt time; the host's input thread, the signal thread).
    bool onKeyStored(platform::KeyEntry entry, std::uint8_t shiftState) override;
    void onStopKey() override;
    void onEndRequest() override { requestEnd(); }

    const KeyboardState& state() const { return state_; }

  private:
    struct ConsoleKey {
        std::uint8_t first = 0;
        std::uint8_t second = 0;
        bool isPair = false;
    };
    std::optional<ConsoleKey> readConsoleKey();
    ByteString pollRedirected();
    void installHandlers();
    void setPaused(bool paused);
    [[noreturn]] void breakProgram();

    platform::DosSystem& system_;
    platform::DosConsole& dos_;
    platform::KeyboardHardware& hardware_;
    platform::ToneHardware& tone_;
    ConsoleState& console_;
    KeyboardState state_;
    std::atomic<bool> networkInstalled_{false};
    std::function<void(bool paused)> pauseListener_;
};

}  // namespace rumo
