#include "platform/host/host_machine.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/host/host_input.h"
#include "platform/host/host_signals.h"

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
      keyInput_{openKeyInput(options_)},
      terminal_(keyInput_.fd, STDOUT_FILENO),
      screen_(terminal_),
      console_(terminal_, screen_, *this, keyboard_, options_.printerPath),
      tone_(options_.timerClockHz, options_.sound),
      presentingTone_(tone_, *this),
      presenters_{} {
    if (options_.screenInTerminal) {
        presenters_.push_back(&screen_);
    } else {
        screen_.showElsewhere();
        console_.useWindowAsConsole();
    }
    tone_.setVolume(options_.volume);
    files_.setBeforeWait([this] { present(); });
    if (options_.documentFromStandardInput) {
        files_.useStandardInputDocument();
        // The keys come from the window, or else from the controlling terminal if there is one.
        console_.setStandardInputIsDocument(!options_.screenInTerminal ||
                                            terminal_.inputIsTerminal());
    }
}

HostMachine::~HostMachine() = default;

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
    screen_.requestRetake();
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
                if (options_.endRequested) options_.endRequested();
                console_.cancelWaits();
                wake();
            },
        .resized =
            [this] {
                screen_.requestRedraw();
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
    if (options_.terminalTitle && options_.screenInTerminal && terminal_.outputIsTerminal()) {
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
        if (options_.screenInTerminal) screen_.leave();
    };
    int result = 0;
    try {
        if (options_.screenInTerminal && terminal_.inputIsTerminal()) {
            terminal_.enterRawMode();
            keySources.push_back(std::make_unique<HostInput>(terminal_.inputFd(), sink.press,
                                                             sink.wake, options_.escapeTimeout,
                                                             requestTerminalStop));
        }
        for (const KeySourceFactory& factory : keySourceFactories_) {
            keySources.push_back(factory(sink));
        }
        if (options_.runClock) tone_.start();
        Machine machine{system_, files_, console_, screen_, presentingTone_, keyboard_};
        result = program(machine);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return result;
}

}  // namespace rumo::platform
