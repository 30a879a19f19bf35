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
    if (options_.screenInTerminal) presenters_.push_back(&screen_);
    tone_.setVolume(options_.volume);
    files_.setBeforeWait([this] { present(); });
    if (options_.documentFromStandardInput) {
        files_.useStandardInputDocument();
        console_.setStandardInputIsDocument(terminal_.inputIsTerminal());
    }
}

HostMachine::~HostMachine() = default;

HostMachine::KeyInput::~KeyInput() {
    if (fd > STDERR_FILENO) ::close(fd);
}

void HostMachine::present() {
    for (ScreenPresenter* presenter : presenters_) presenter->present();
}

void HostMachine::wake() {
    console_.notifyInput();
    files_.wakeReads();
    tone_.wake();
}

void HostMachine::pressKey(const KeyPress& key) {
    keyboard_.press(key);
}

int HostMachine::run(const std::function<int(Machine&)>& program) {
    int result = 0;
    {
        // The signals come first: their mask must be in place before any other thread starts.
        HostSignals signals(terminal_,
                            SignalActions{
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
                                .resumed =
                                    [this] {
                                        screen_.requestRetake();
                                        wake();
                                    },
                            });
        const KeySink sink{[this](const KeyPress& key) { pressKey(key); }, [this] { wake(); }};
        std::vector<std::unique_ptr<KeySource>> keySources;
        if (options_.screenInTerminal && terminal_.inputIsTerminal()) {
            terminal_.enterRawMode();
            keySources.push_back(std::make_unique<HostInput>(terminal_.inputFd(), sink.press,
                                                             sink.wake, options_.escapeTimeout));
        }
        for (const KeySourceFactory& factory : keySourceFactories_) {
            keySources.push_back(factory(sink));
        }
        if (options_.runClock) tone_.start();
        Machine machine{system_, files_, console_, screen_, presentingTone_, keyboard_};
        result = program(machine);
        tone_.stop();
        for (const auto& source : keySources) source->stop();
    }
    if (options_.screenInTerminal) screen_.leave();
    return result;
}

}  // namespace rumo::platform
