#include "platform/host/host_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace rumo::platform {
namespace {

constexpr std::array kEventSignals = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT};
constexpr std::array kFatalSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGQUIT};

std::atomic<HostTerminal*> restoringTerminal{nullptr};
struct sigaction previousFatal[kFatalSignals.size()];

void onFatalSignal(int signalNumber) {
    if (HostTerminal* terminal = restoringTerminal.load()) terminal->restoreForSignal();
    // SA_RESETHAND has put the default action back: this ends the process as the signal
    // would have.
    raise(signalNumber);
}

sigset_t eventSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kEventSignals) sigaddset(&set, signalNumber);
    return set;
}

}  // namespace

HostSignals::HostSignals(HostTerminal& terminal, SignalActions actions)
    : terminal_(terminal), actions_(std::move(actions)) {
    const sigset_t events = eventSignalSet();
    pthread_sigmask(SIG_BLOCK, &events, &previousMask_);
    signalFd_ = signalfd(-1, &events, SFD_CLOEXEC);
    if (signalFd_ < 0 || pipe2(quitPipe_, O_CLOEXEC) != 0) return;

    restoringTerminal.store(&terminal_);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(kFatalSignals[i], &action, &previousFatal[i]);
    }
    thread_ = std::thread([this] { run(); });
}

HostSignals::~HostSignals() {
    if (thread_.joinable()) {
        for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
            sigaction(kFatalSignals[i], &previousFatal[i], nullptr);
        }
        restoringTerminal.store(nullptr);
        const char byte = 0;
        while (write(quitPipe_[1], &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (int fd : {signalFd_, quitPipe_[0], quitPipe_[1]}) {
        if (fd >= 0) close(fd);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void HostSignals::run() {
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {quitPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        const ssize_t count = read(signalFd_, &info, sizeof info);
        if (count < 0 && errno == EINTR) continue;
        if (count != static_cast<ssize_t>(sizeof info)) return;
        dispatch(static_cast<int>(info.ssi_signo));
    }
}

void HostSignals::dispatch(int signalNumber) {
    auto call = [](const std::function<void()>& action) {
        if (action) action();
    };
    switch (signalNumber) {
        case SIGINT:
            call(actions_.stopKey);
            break;
        case SIGTERM:
        case SIGHUP:
            call(actions_.endRequest);
            break;
        case SIGWINCH:
            call(actions_.resized);
            break;
        case SIGTSTP:
            // Hand the terminal back as the user had it, then stop as the shell expects.
            terminal_.restoreForSignal();
            kill(getpid(), SIGSTOP);
            break;
        case SIGCONT:
            terminal_.enterRawMode();
            call(actions_.resumed);
            break;
        default:
            break;
    }
}

}  // namespace rumo::platform
