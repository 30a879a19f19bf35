#pragma once
// The host machine assembled: the terminal or a window as screen and keyboard, the host's
// files as drives, the audio device as beeper and clock, and the signals, each wired once.
// The player's host run and the terminal test program build one of these, as the tests build
// a SimMachine.
//
// The machine owns every presenter, title sink and key source. The screen is shown by its
// presenters (the terminal's or the window's) each time the program waits, for a tick (the
// tone hardware), a key (the console) or a device's bytes (the files): each of the three is
// given the machine as the presenter to call before it waits. Keys reach the machine's
// keyboard from its key sources (the terminal's input thread when standard input is a
// terminal, the window's events). A termination signal is an end request on the keyboard.
//
// The terminal is the program's only while its process group is the terminal's foreground
// one: started in the background (`rumo doc &`), or sent there (CTRL+Z, then bg), the program
// plays on without touching the terminal (no mode, no keys, nothing drawn), and takes it,
// drawing the screen afresh, once it is brought to the foreground (fg).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/keyboard_bios.h"
#include "platform/common/screen_memory.h"
#include "platform/host/audio/host_tone.h"
#include "platform/host/files/host_files.h"
#include "platform/host/host_console.h"
#include "platform/host/host_seams.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_system.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/terminal/terminal_input.h"
#include "platform/host/terminal/terminal_screen.h"
#include "platform/host/window/window_presenter.h"
#include "platform/machine.h"
#include "platform/output_encoding.h"

namespace rumo::platform {

struct HostMachineOptions {
    std::string commandTail{};  // Shift-JIS
    std::uint32_t timerClockHz = kTimerClockHz2457600;
    HostSoundMode sound = HostSoundMode::Device;
    std::string printerPath{};  // empty: the printer echo is discarded
    std::chrono::milliseconds escapeTimeout{30};
    // The square wave's level, 0 to 1 of the synthesizer's full amplitude.
    double volume = kDefaultVolumePercent / 100.0;
    // Whether the tone clock runs while the program does; a program that plays nothing
    // may leave it stopped and still wait for keys.
    bool runClock = true;
    // The screen in a window of its own, which also gives the keys; the terminal is then left
    // as the user has it. Nothing: the terminal shows the screen and gives the keys.
    std::optional<WindowOptions> window{};
    // The document is standard input: the keys come from the controlling terminal
    // (/dev/tty) when there is one, else there are none.
    bool documentFromStandardInput = false;
    // Fills in the play's status (all but the sound device's) on the program's thread each
    // time the screen is presented; the title sinks hear of every change.
    std::function<void(PlayStatus& status)> status{};
    // Whether the terminal's title shows the status (standard output a terminal only).
    bool terminalTitle = true;
    // Whether keys come at all. Without them nothing reads the terminal or standard input,
    // the terminal keeps its mode, and every key poll finds no key.
    bool keys = true;
    // How the text that goes to a redirected standard output is written.
    OutputEncoding outputEncoding = OutputEncoding::ShiftJis;
};

// The title for a status: the document, the tempo and what is amiss, then the program's name.
std::string playTitle(const PlayStatus& status);

class HostMachine : private ScreenPresenter {
  public:
    explicit HostMachine(HostMachineOptions options);
    ~HostMachine() override;
    HostMachine(const HostMachine&) = delete;
    HostMachine& operator=(const HostMachine&) = delete;

    // Opens what shows the screen besides the terminal (the window the options ask for);
    // false, with `error` set to one line, when it cannot be opened.
    bool openScreens(std::string& error);

    // Runs the program with the signals handled, the terminal in raw mode, the key sources
    // and the clock running; afterwards (also when the program throws) the clock is stopped,
    // the keys are stopped and the terminal is given back as the user had it, and only then
    // are the signals given back. CTRL+Z and SIGTSTP suspend the play with the terminal given
    // back and the clock standing still. Returns the program's result.
    int run(const std::function<int(Machine&)>& program);

    // On the program's thread: shows the screen now, as the machine does before every wait.
    void showScreen() { present(); }
    // From any thread: a key (or another event) is there; every wait of the program looks.
    void wake();
    // True when sound was asked for but the silent clock served instead.
    bool fellBackToSilentClock() const { return tone_.fellBackToSilentClock(); }

    HostFiles& files() { return files_; }
    ScreenMemory& screen() { return screen_; }
    KeyboardBios& keyboard() { return keyboard_; }
    HostConsole& console() { return console_; }

  private:
    // Another source of keys, started by run and stopped with the terminal's.
    using KeySourceFactory = std::function<std::unique_ptr<KeySource>(const KeySink&)>;
    void addKeySource(KeySourceFactory factory) {
        keySourceFactories_.push_back(std::move(factory));
    }
    // Another shower of the play's status (a window's title). The terminal's title is one
    // when standard output is a terminal and the options ask for it.
    void addTitleSink(TitleSink sink) { titleSinks_.push_back(std::move(sink)); }

    // Shows the screen through every presenter, and the status through every title sink.
    void present() override;
    void pressKey(const KeyPress& key);
    bool screenInTerminal() const { return !options_.window; }
    void updateTitle();
    SignalActions signalActions();
    // The signal thread's side of a suspend and of the continue after it.
    void suspend();
    void resume();
    // Whether the process may use the terminal: its group is the terminal's foreground one
    // (or the terminal is not the session's own, where nothing stops a process for it).
    bool inForeground() const;
    // Takes the terminal for the program: its mode, its keys, the screen drawn afresh. Runs on
    // the program's thread (at the start, and when brought to the foreground) and on the
    // signal thread (a continue).
    void holdTerminal();
    // Leaves the terminal alone while the process is not in its foreground.
    void releaseTerminalForBackground();
    // On the program's thread: in the background, looks now and then whether the process
    // was brought to the foreground, and takes the terminal when it was.
    void takeTerminalWhenForeground();
    // The terminal can no longer be written or read: an orderly end, as a hang-up.
    void terminalGone();
    bool readsTerminal() const;
    // What the program does to the terminal's mode while it has it.
    TerminalMode terminalMode() const;

    HostMachineOptions options_;
    HostSystem system_;
    HostFiles files_;
    // The descriptor the keys are read from: standard input, or the controlling terminal
    // opened for them when standard input is the document (-1 when there is none). Declared
    // before the terminal, so that it is closed after the terminal has given its mode back.
    struct KeyInput {
        int fd = -1;
        ~KeyInput();
    };
    KeyInput keyInput_;
    Terminal terminal_;
    ScreenMemory screen_;
    std::optional<TerminalScreen> terminalScreen_;
    std::unique_ptr<WindowPresenter> window_;
    KeyboardBios keyboard_;
    HostConsole console_;
    HostTone tone_;
    std::vector<ScreenPresenter*> presenters_;
    std::vector<KeySourceFactory> keySourceFactories_;
    std::vector<TitleSink> titleSinks_;
    PlayStatus polledStatus_;
    PlayStatus shownStatus_;
    bool titleShown_ = false;
    // The terminal's keys, while run() runs and they are read.
    TerminalInput* terminalInput_ = nullptr;
    // Taken by holdTerminal and releaseTerminalForBackground (the program's and the signal
    // thread's).
    std::mutex holdMutex_;
    std::atomic<bool> inBackground_{false};
    std::chrono::steady_clock::time_point nextForegroundLook_{};
};

}  // namespace rumo::platform
