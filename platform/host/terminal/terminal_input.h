#pragma once
// Keys from the host terminal. KeyDecoder turns the bytes a terminal sends (characters,
// UTF-8 text, CSI and SS3 sequences) into the machine's key presses; it is a pure state
// machine. TerminalInput is the thread that owns the terminal's input: it reads, decodes, tells a
// lone ESC from the start of a sequence by a short timeout, and hands each key on.
//
// Host keys for the machine's own: STOP is CTRL+\ or F12, COPY is F11 (CTRL+F11 is
// CTRL+COPY), GRPH is Alt/Meta (sent as an ESC prefix), HELP is End or the Help key,
// ROLL UP is Page Down and ROLL DOWN is Page Up, HOME/CLR is Home. CTRL+Z suspends the
// program where the host allows it, as it does any full-screen program; otherwise it is a key.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "platform/common/keyboard_bios.h"
#include "platform/host/host_seams.h"

namespace rumo::platform {

class KeyDecoder {
  public:
    // The keys completed by these bytes. Bytes of a sequence still open are held.
    std::vector<KeyPress> feed(std::span<const std::uint8_t> bytes);
    // True while bytes are held that more input could still complete.
    bool pending() const { return !held_.empty(); }
    // No more bytes came in time: a held ESC is the ESC key; the rest is taken as typed.
    std::vector<KeyPress> expire();

  private:
    void decodeHeld(std::vector<KeyPress>& keys, bool final);
    std::vector<std::uint8_t> held_;
};

// The terminal as a source of keys.
class TerminalInput : public KeySource {
  public:
    using PressFunction = std::function<void(const KeyPress&)>;
    using WakeFunction = std::function<void()>;
    // Asks for the suspend; false when there is none, and CTRL+Z is then a key.
    using SuspendFunction = std::function<bool()>;
    // The terminal is gone: its input ended (a hang-up, with or without its signal).
    using GoneFunction = std::function<void()>;

    // Reads fd until stopped; press runs for every key, then wake once per batch (on the
    // input thread). The keys typed before a CTRL+Z are handed on before suspend runs.
    // With `reading` false nothing is read until setReading(true).
    TerminalInput(int fd, PressFunction press, WakeFunction wake,
                  std::chrono::milliseconds escapeTimeout = std::chrono::milliseconds(30),
                  SuspendFunction suspend = {}, GoneFunction gone = {}, bool reading = true);
    ~TerminalInput() override;
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    void stop() override;
    // From any thread: whether the terminal is read. A process that is not in the terminal's
    // foreground must not read it (the system would stop the process for it).
    void setReading(bool reading);

  private:
    void run();
    void take(KeyDecoder& decoder, std::span<const std::uint8_t> bytes);
    void deliver(const std::vector<KeyPress>& keys);

    int fd_;
    PressFunction press_;
    WakeFunction wake_;
    SuspendFunction suspend_;
    GoneFunction gone_;
    std::chrono::milliseconds escapeTimeout_;
    std::atomic<bool> reading_;
    // Tells the thread to look at reading_ again ('r') or to end ('q').
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace rumo::platform
