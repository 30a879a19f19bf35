#include "platform/host/host_machine.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/host/host_signals.h"
#include "platform/host/terminal/terminal_input.h"

namespace rumo::platform {
namespace {

int openKeyInput(const HostMachineOptions& options) {
    if (!options.documentFromStandardInput) return STDIN_FILENO;
    return ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
}

}  // namespace

std::string playTitle(const PlayStatus& status) {
    std::string title;
    auto add = [&title](const std::string& part) {
        if (!title.empty()) title += " - ";
        title += part;
    };
    if (!status.document.empty()) add(status.document);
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
    if (options_.documentFromStandardInput) {
        files_.useStandardInputDocument();
        // The keys come from the window, or else from the controlling terminal if there is one.
        console_.setStandardInputIsDocument(!screenInTerminal() || terminal_.inputIsTerminal());
    }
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
    for (ScreenPresenter* presenter : presenters_) presenter->present();
    updateTitle();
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
    terminal_.suspend();
}

void HostMachine::resume() {
    terminal_.resume();
    tone_.resume();
    if (terminalScreen_) terminalScreen_->requestRetake();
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
        if (terminalScreen_) terminalScreen_->leave();
        // The window shows the screen as the end left it until it closes.
        if (window_) window_->present();
    };
    int result = 0;
    try {
        if (screenInTerminal() && terminal_.inputIsTerminal()) {
            terminal_.enterRawMode();
            keySources.push_back(std::make_unique<TerminalInput>(terminal_.inputFd(), sink.press,
                                                                 sink.wake, options_.escapeTimeout,
                                                                 requestTerminalStop));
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
