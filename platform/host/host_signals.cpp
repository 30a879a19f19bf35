#include "platform/host/host_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>

namespace rumo::platform {
namespace {

constexpr std::array kEventSignals = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT};
// Every other signal whose default action ends the process (SIGKILL and SIGSTOP cannot be
// caught; SIGPIPE has its own handler).
constexpr std::array kFatalSignals = {SIGSEGV, SIGABRT,   SIGBUS,  SIGFPE,  SIGQUIT, SIGILL,
                                      SIGTRAP, SIGSYS,    SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2,
                                      SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

std::atomic<Terminal*> restoringTerminal{nullptr};
struct sigaction previousFatal[kFatalSignals.size()];
struct sigaction previousBrokenPipe;
std::atomic<int> brokenPipeNoticeFd{-1};
std::atomic<int> endSignal{0};

void onFatalSignal(int signalNumber) {
    if (Terminal* terminal = restoringTerminal.load()) terminal->restoreForSignal();
    // SA_RESETHAND has put the default action back: this ends the process as the signal
    // would have.
    raise(signalNumber);
}

// Only tells the signal thread, which ends the play if the pipe is standard output; the
// write that raised it fails with EPIPE and goes on.
void onBrokenPipe(int) {
    const int savedErrno = errno;
    const int fd = brokenPipeNoticeFd.load();
    const char byte = 0;
    if (fd >= 0) (void)!::write(fd, &byte, 1);
    errno = savedErrno;
}

// Whether standard output is a pipe or socket whose reader has gone. A broken pipe elsewhere
// (a library's socket, a log written to a FIFO) is the business of whoever wrote to it.
bool standardOutputBroken() {
    pollfd output{STDOUT_FILENO, POLLOUT, 0};
    return poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP)) != 0;
}

sigset_t eventSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kEventSignals) sigaddset(&set, signalNumber);
    return set;
}

}  // namespace

int requestedEndSignal() {
    return endSignal.load();
}

void noteEndSignal(int signalNumber) {
    int none = 0;
    endSignal.compare_exchange_strong(none, signalNumber);
}

void endByRequestedSignal() {
    const int signalNumber = endSignal.load();
    if (signalNumber == 0) return;
    std::fflush(nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
}

bool terminalStopAllowed() {
    struct sigaction current {};
    sigaction(SIGTSTP, nullptr, &current);
    return current.sa_handler != SIG_IGN;
}

bool requestTerminalStop() {
    if (!terminalStopAllowed()) return false;
    return kill(0, SIGTSTP) == 0;
}

void openClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is taken, which is this one: the ones below are open.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void ignoreBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

HostSignals::HostSignals(Terminal& terminal, SignalActions actions)
    : terminal_(terminal), actions_(std::move(actions)) {
    const sigset_t events = eventSignalSet();
    pthread_sigmask(SIG_BLOCK, &events, &previousMask_);
    signalFd_ = signalfd(-1, &events, SFD_CLOEXEC);
    if (signalFd_ < 0 || pipe2(quitPipe_, O_CLOEXEC) != 0 ||
        pipe2(brokenPipeNotice_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }

    restoringTerminal.store(&terminal_);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(kFatalSignals[i], &action, &previousFatal[i]);
    }
    brokenPipeNoticeFd.store(brokenPipeNotice_[1]);
    struct sigaction brokenPipe {};
    brokenPipe.sa_handler = onBrokenPipe;
    brokenPipe.sa_flags = SA_RESTART;
    sigemptyset(&brokenPipe.sa_mask);
    sigaction(SIGPIPE, &brokenPipe, &previousBrokenPipe);
    thread_ = std::thread([this] { run(); });
}

HostSignals::~HostSignals() {
    if (thread_.joinable()) {
        sigaction(SIGPIPE, &previousBrokenPipe, nullptr);
        brokenPipeNoticeFd.store(-1);
        for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
            sigaction(kFatalSignals[i], &previousFatal[i], nullptr);
        }
        restoringTerminal.store(nullptr);
        const char byte = 0;
        while (write(quitPipe_[1], &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (int fd :
         {signalFd_, quitPipe_[0], quitPipe_[1], brokenPipeNotice_[0], brokenPipeNotice_[1]}) {
        if (fd >= 0) close(fd);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void HostSignals::run() {
    for (;;) {
        pollfd fds[3] = {
            {signalFd_, POLLIN, 0}, {quitPipe_[0], POLLIN, 0}, {brokenPipeNotice_[0], POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[2].revents != 0) {
            char bytes[64];
            while (read(brokenPipeNotice_[0], bytes, sizeof bytes) > 0) {
            }
            if (standardOutputBroken()) {
                if (actions_.endRequest) actions_.endRequest();
            }
            continue;
        }
        signalfd_siginfo info{};
        const ssize_t count = read(signalFd_, &info, sizeof info);
        if (count < 0 && errno == EINTR) continue;
        if (count != static_cast<ssize_t>(sizeof info)) return;
        dispatch(static_cast<int>(info.ssi_signo));
    }
}

void HostSignals::requestEnd(int signalNumber) {
    // The first signal is the one the process ends by.
    noteEndSignal(signalNumber);
    if (actions_.endRequest) actions_.endRequest();
}

void HostSignals::stopAndContinue() {
    // The stop's own signal with its default action, taken by this thread alone, so that the
    // shell sees the job stopped by SIGTSTP. In a process group that no shell controls the
    // system discards it, and the play goes on at once.
    struct sigaction stopAction {};
    stopAction.sa_handler = SIG_DFL;
    sigemptyset(&stopAction.sa_mask);
    struct sigaction previous {};
    sigaction(SIGTSTP, &stopAction, &previous);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    sigaction(SIGTSTP, &previous, nullptr);
    // The SIGCONT that ended this stop is answered here; taking it keeps it from asking for
    // a second redraw.
    sigset_t resumed;
    sigemptyset(&resumed);
    sigaddset(&resumed, SIGCONT);
    const timespec now{0, 0};
    while (sigtimedwait(&resumed, nullptr, &now) < 0 && errno == EINTR) {
    }
}

void HostSignals::dispatch(int signalNumber) {
    auto call = [](const std::function<void()>& action) {
        if (action) action();
    };
    switch (signalNumber) {
        case SIGINT:
            if (actions_.interruptEnds) {
                requestEnd(signalNumber);
            } else {
                call(actions_.stopKey);
            }
            break;
        case SIGTERM:
        case SIGHUP:
            requestEnd(signalNumber);
            break;
        case SIGWINCH:
            call(actions_.resized);
            break;
        case SIGTSTP:
            if (!terminalStopAllowed()) break;
            // Hand the terminal back as the user had it, then stop as the shell expects.
            if (actions_.suspending) {
                actions_.suspending();
            } else {
                terminal_.restoreForSignal();
            }
            stopAndContinue();
            call(actions_.resumed);
            break;
        case SIGCONT:
            call(actions_.resumed);
            break;
        default:
            break;
    }
}

}  // namespace rumo::platform
