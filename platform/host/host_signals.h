#pragma once
// The signals of the host as the program's events. The event signals are blocked and read
// from a signalfd by a small thread, which does the work, so no work runs inside a handler.
// The mask is inherited: construct this before any other thread starts, so that no thread
// receives them with their default action. Fatal signals are the exception: their handler
// restores the terminal with async-signal-safe calls and raises the signal again with its
// default action.

#include <signal.h>

#include <functional>
#include <thread>

#include "platform/host/host_terminal.h"

namespace rumo::platform {

struct SignalActions {
    std::function<void()> stopKey;     // SIGINT from outside: the STOP key
    std::function<void()> endRequest;  // SIGTERM, SIGHUP: an orderly end
    std::function<void()> resized;     // SIGWINCH
    std::function<void()> resumed;     // SIGCONT after a stop: the terminal is ours again
};

class HostSignals {
  public:
    // One instance at a time; it installs the handlers and gives the old ones back.
    HostSignals(HostTerminal& terminal, SignalActions actions);
    ~HostSignals();
    HostSignals(const HostSignals&) = delete;
    HostSignals& operator=(const HostSignals&) = delete;

  private:
    void run();
    void dispatch(int signalNumber);

    HostTerminal& terminal_;
    SignalActions actions_;
    int signalFd_ = -1;
    int quitPipe_[2] = {-1, -1};
    sigset_t previousMask_{};
    std::thread thread_;
};

}  // namespace rumo::platform
