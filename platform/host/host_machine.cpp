#include "platform/host/host_machine.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/host_signals.h"
#include "platform/host/terminal/terminal_input.h"

namespace rumo::platform {
namespace {

int openKeyInput(const HostMachineOptions& options) {
    if (!options.documentFromStandardInput) return STDIN_FILENO;
    if (!options.keys) return -1;
    return ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
}

// How often a program in the background looks whether it was brought to the foreground
// (the continue signal that fg sends tells it at once; this catches a foreground given
// without one).
constexpr std::chrono::milliseconds kForegroundLookInterval{200};

}  // namespace

std::string playTitle(const PlayStatus& status) {
    std::string title;
    auto add = [&title](const std::string& part) {
        if (!title.empty()) title += " - ";
        title += part;
    };
    if (!status.document.empty()) {
        add(status.document);
        if (status.documentCount > 1) {
            title += " " + std::to_string(status.documentNumber) + "/" +
                     std::to_string(status.documentCount);
        }
    }
    if (status.tempo > 0) add("tempo " + std::to_string(status.tempo));
    if (status.paused) add("paused");
    if (status.noSoundDevice) add("no sound device");
    add("rumo");
    return title;
}

HostMachine::HostMachine(HostMachineOptions options)
    : options_(std::move(options)),
      system_(options_.commandTail),
      files_(this),
      keyInput_{openKeyInput(options_)},
      terminal_(keyInput_.fd, STDOUT_FILENO),
      screen_([this] {
          return screenInTerminal() ? TerminalScreen::consoleLinesFor(terminal_) : kMaxScreenRows;
      }),
      console_(
          terminal_, screen_, *this,
          [this] {
              return window_ != nullptr || (terminalScreen_ && terminalScreen_->takenOver());
          },
          keyboard_, options_.printerPath),
      tone_(options_.timerClockHz, options_.sound, nullptr, this),
      presenters_{} {
    if (screenInTerminal()) {
        terminalScreen_.emplace(terminal_, screen_);
        presenters_.push_back(&*terminalScreen_);
    } else {
        console_.useWindowAsConsole();
    }
    tone_.setVolume(options_.volume);
    console_.setOutputEncoding(options_.outputEncoding);
    if (options_.documentFromStandardInput) {
        files_.useStandardInputDocument();
        // The keys come from the window, or else from the controlling terminal if there is one.
        console_.setStandardInputIsDocument(options_.keys &&
                                            (!screenInTerminal() || terminal_.inputIsTerminal()));
    } else if (!options_.keys) {
        console_.setNoKeys();
    }
    terminal_.setGoneAction([this] { terminalGone(); });
}

HostMachine::~HostMachine() = default;

bool HostMachine::openScreens(std::string& error) {
    if (!options_.window || window_) return true;
    window_ = WindowPresenter::open(screen_, *options_.window, error);
    if (!window_) return false;
    window_->setTitle("rumo");
    presenters_.push_back(window_.get());
    // The window's title carries the play's status, as the terminal's does in terminal mode.
    addTitleSink([window = window_.get()](const std::string& title) { window->setTitle(title); });
    addKeySource([window = window_.get()](const KeySink& sink) { return window->keySource(sink); });
    return true;
}

HostMachine::KeyInput::~KeyInput() {
    if (fd > STDERR_FILENO) ::close(fd);
}

void HostMachine::present() {
    takeTerminalWhenForeground();
    for (ScreenPresenter* presenter : presenters_) presenter->present();
    updateTitle();
}

bool HostMachine::readsTerminal() const {
    return screenInTerminal() && options_.keys && terminal_.inputIsTerminal();
}

TerminalMode HostMachine::terminalMode() const {
    if (!screenInTerminal()) return TerminalMode::Untouched;
    return options_.keys ? TerminalMode::Raw : TerminalMode::Quiet;
}

bool HostMachine::inForeground() const {
    const int fd = terminal_.inputIsTerminal()    ? terminal_.inputFd()
                   : terminal_.outputIsTerminal() ? STDOUT_FILENO
                                                  : -1;
    if (fd < 0) return true;
    const pid_t foreground = tcgetpgrp(fd);
    return foreground < 0 || foreground == getpgrp();
}

void HostMachine::holdTerminal() {
    std::lock_guard lock(holdMutex_);
    inBackground_.store(false);
    terminal_.resume(terminalMode());
    if (terminalInput_ != nullptr) terminalInput_->setReading(true);
    console_.setKeysAway(false);
    // Drawn afresh once it is shown (a screen not yet shown is drawn whole anyway).
    if (terminalScreen_) terminalScreen_->requestRetake();
}

void HostMachine::releaseTerminalForBackground() {
    std::lock_guard lock(holdMutex_);
    inBackground_.store(true);
    // Hands back what the program had of the terminal; in the background it writes nothing
    // that needs to be handed back.
    terminal_.suspend();
    if (terminalInput_ != nullptr) terminalInput_->setReading(false);
    console_.setKeysAway(true);
}

void HostMachine::takeTerminalWhenForeground() {
    if (!inBackground_.load()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextForegroundLook_) return;
    nextForegroundLook_ = now + kForegroundLookInterval;
    if (inForeground()) holdTerminal();
}

void HostMachine::terminalGone() {
    noteEndSignal(SIGHUP);
    keyboard_.requestEnd();
    console_.cancelWaits();
    wake();
}

void HostMachine::updateTitle() {
    if (titleSinks_.empty()) return;
    // Looked at for every frame, so it must cost little when nothing changed: the polled
    // status is filled in place and compared.
    if (options_.status) options_.status(polledStatus_);
    polledStatus_.noSoundDevice = tone_.fellBackToSilentClock();
    if (titleShown_ && polledStatus_ == shownStatus_) return;
    titleShown_ = true;
    shownStatus_ = polledStatus_;
    const std::string title = playTitle(shownStatus_);
    for (const TitleSink& sink : titleSinks_) sink(title);
}

void HostMachine::wake() {
    console_.notifyInput();
    files_.wakeReads();
    tone_.wake();
}

void HostMachine::pressKey(const KeyPress& key) {
    keyboard_.press(key);
}

void HostMachine::suspend() {
    tone_.pause();
    std::lock_guard lock(holdMutex_);
    terminal_.suspend();
    if (terminalInput_ != nullptr) terminalInput_->setReading(false);
}

void HostMachine::resume() {
    // Continued in the foreground (fg) the program takes the terminal again; in the
    // background (bg) it plays on and leaves the terminal to the shell. A window is the
    // console wherever the terminal's foreground is.
    if (!screenInTerminal()) {
        std::lock_guard lock(holdMutex_);
        terminal_.resume(TerminalMode::Untouched);
    } else if (inForeground()) {
        holdTerminal();
    } else {
        releaseTerminalForBackground();
    }
    tone_.resume();
    wake();
}

SignalActions HostMachine::signalActions() {
    return SignalActions{
        .stopKey =
            [this] {
                pressKey(KeyPress{{0, key_code::kStop}, 0, true});
                wake();
            },
        .endRequest =
            [this] {
                keyboard_.requestEnd();
                console_.cancelWaits();
                wake();
            },
        .resized =
            [this] {
                if (terminalScreen_) terminalScreen_->requestRedraw();
                wake();
            },
        .suspending = [this] { suspend(); },
        .resumed = [this] { resume(); },
    };
}

int HostMachine::run(const std::function<int(Machine&)>& program) {
    // The signals come first: their mask must be in place before any other thread starts.
    // They stay until the terminal is given back, so that a fatal signal at any moment
    // before finds the terminal to restore.
    HostSignals signals(terminal_, signalActions());
    if (options_.terminalTitle && screenInTerminal() && terminal_.outputIsTerminal()) {
        titleSinks_.insert(titleSinks_.begin(),
                           [this](const std::string& title) { terminal_.setTitle(title); });
    }
    const KeySink sink{[this](const KeyPress& key) { pressKey(key); }, [this] { wake(); }};
    std::vector<std::unique_ptr<KeySource>> keySources;
    bool finished = false;
    // Every way out of the program, a throw among them, gives everything back in this order.
    auto finish = [&] {
        if (finished) return;
        finished = true;
        tone_.stop();
        for (const auto& source : keySources) source->stop();
        {
            std::lock_guard lock(holdMutex_);
            terminalInput_ = nullptr;
        }
        if (terminalScreen_) terminalScreen_->leave();
        // The window shows the screen as the end left it until it closes.
        if (window_) window_->present();
    };
    int result = 0;
    try {
        // Started in the background, the program leaves the terminal alone until it is
        // brought to the foreground.
        const bool foreground = inForeground();
        if (readsTerminal()) {
            auto input = std::make_unique<TerminalInput>(
                terminal_.inputFd(), sink.press, sink.wake, options_.escapeTimeout,
                requestTerminalStop, [this] { terminalGone(); }, false);
            terminalInput_ = input.get();
            keySources.push_back(std::move(input));
        }
        if (screenInTerminal()) {
            if (foreground) {
                holdTerminal();
            } else {
                releaseTerminalForBackground();
            }
        }
        for (const KeySourceFactory& factory : keySourceFactories_) {
            keySources.push_back(factory(sink));
        }
        if (options_.runClock) tone_.start();
        Machine machine{system_, files_, console_, screen_, tone_, keyboard_};
        result = program(machine);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return result;
}

}  // namespace rumo::platform
