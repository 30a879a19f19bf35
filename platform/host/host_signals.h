#pragma once
// The signals of the host as the program's events. The event signals are blocked and read
// from a signalfd by a small thread, which does the work, so no work runs inside a handler.
// The mask is inherited: construct this before any other thread starts, so that no thread
// receives them with their default action. Every other signal whose default action ends the
// process is fatal: its handler restores the terminal with async-signal-safe calls and raises
// the signal again with its default action. A write to standard output whose reader has gone
// (SIGPIPE) is an end request like SIGTERM, but the program then ends with its own status: a
// reader that stopped reading is not the program's failure.

#include <signal.h>

#include <functional>
#include <thread>

#include "platform/host/terminal/terminal.h"

namespace rumo::platform {

struct SignalActions {
    std::function<void()> stopKey{};     // SIGINT from outside: the STOP key
    std::function<void()> endRequest{};  // SIGTERM, SIGHUP: an orderly end
    std::function<void()> resized{};     // SIGWINCH
    // SIGTSTP (CTRL+Z, kill -TSTP): runs before the process stops, to hand the terminal back
    // and silence the sound. The terminal is given back as at a signal when this is empty.
    std::function<void()> suspending{};
    // The process goes on after a stop, its own or anyone's (SIGCONT): the terminal is ours
    // again.
    std::function<void()> resumed{};
    // SIGINT asks for the orderly end, as SIGTERM does, instead of pressing the STOP key:
    // for a run with no keyboard of its own (an offline render).
    bool interruptEnds = false;
};

// The signal (SIGTERM, SIGHUP, or SIGINT where it ends) that asked for the orderly end, or 0.
int requestedEndSignal();
// Asks for the end by a signal as if it had come, for a hang-up that came without its signal
// (a terminal gone from a session it is not the controlling terminal of); the first signal
// asked for is the one the process ends by. The caller asks the program to end.
void noteEndSignal(int signalNumber);
// Once the orderly end is complete: ends the process by the signal that asked for it, with
// its default action, so that the shell sees it (128 + its number). Returns when none did.
void endByRequestedSignal();

// Whether a stop from the terminal (SIGTSTP) stops the process: not when it was started with
// the signal ignored, as a shell without job control does, so that no one can continue it.
bool terminalStopAllowed();
// Asks for the stop that CTRL+Z asks for on a terminal in its usual mode: SIGTSTP to the
// process group. False when the stop is not allowed (then nothing is sent).
bool requestTerminalStop();

// Opens /dev/null onto each of the standard descriptors 0, 1 and 2 that is closed, so that
// no descriptor the program opens later lands there (a sound file written as standard
// output, a signal descriptor read as keys). Call before anything opens a descriptor.
void openClosedStandardDescriptors();
// Writes to a pipe without a reader fail with EPIPE instead of ending the process; the
// handler of HostSignals replaces this while it lives. Call at start.
void ignoreBrokenPipes();

class HostSignals {
  public:
    // One instance at a time; it installs the handlers and gives the old ones back.
    HostSignals(Terminal& terminal, SignalActions actions);
    ~HostSignals();
    HostSignals(const HostSignals&) = delete;
    HostSignals& operator=(const HostSignals&) = delete;

  private:
    void run();
    void dispatch(int signalNumber);
    void requestEnd(int signalNumber);
    void stopAndContinue();

    Terminal& terminal_;
    SignalActions actions_;
    int signalFd_ = -1;
    int quitPipe_[2] = {-1, -1};
    int brokenPipeNotice_[2] = {-1, -1};  // written by the SIGPIPE handler
    sigset_t previousMask_{};
    std::thread thread_;
};

}  // namespace rumo::platform
