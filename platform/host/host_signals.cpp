#include "platform/host/host_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace rumo::platform {
namespace {

constexpr std::array kEventSignals = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT};
constexpr std::array kFatalSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGQUIT};
// Written into the pipe to end the thread; no signal has number 0.
constexpr unsigned char kQuitThread = 0;

std::atomic<int> eventPipe{-1};
std::atomic<HostTerminal*> restoringTerminal{nullptr};
struct sigaction previousEvent[kEventSignals.size()];
struct sigaction previousFatal[kFatalSignals.size()];

void onEventSignal(int signalNumber) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    const int fd = eventPipe.load();
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void onFatalSignal(int signalNumber) {
    if (HostTerminal* terminal = restoringTerminal.load()) terminal->restoreForSignal();
    // SA_RESETHAND has put the default action back: this ends the process as the signal
    // would have.
    raise(signalNumber);
}

void install(int signalNumber, void (*handler)(int), int flags, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, previous);
}

}  // namespace

HostSignals::HostSignals(HostTerminal& terminal, SignalActions actions)
    : terminal_(terminal), actions_(std::move(actions)) {
    if (pipe2(pipe_, O_CLOEXEC) != 0) return;
    fcntl(pipe_[1], F_SETFL, O_NONBLOCK);  // a handler must never block on a full pipe
    eventPipe.store(pipe_[1]);
    restoringTerminal.store(&terminal_);
    thread_ = std::thread([this] { run(); });
    for (std::size_t i = 0; i < kEventSignals.size(); ++i) {
        install(kEventSignals[i], onEventSignal, SA_RESTART, &previousEvent[i]);
    }
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        install(kFatalSignals[i], onFatalSignal, SA_RESETHAND | SA_NODEFER, &previousFatal[i]);
    }
}

HostSignals::~HostSignals() {
    if (!thread_.joinable()) return;
    for (std::size_t i = 0; i < kEventSignals.size(); ++i) {
        sigaction(kEventSignals[i], &previousEvent[i], nullptr);
    }
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        sigaction(kFatalSignals[i], &previousFatal[i], nullptr);
    }
    eventPipe.store(-1);
    restoringTerminal.store(nullptr);
    while (write(pipe_[1], &kQuitThread, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    close(pipe_[0]);
    close(pipe_[1]);
}

void HostSignals::run() {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t count = read(pipe_[0], &byte, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0 || byte == kQuitThread) return;
        dispatch(byte);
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
