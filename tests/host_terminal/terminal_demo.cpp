// A small program for the terminal tests: it takes the terminal over, shows a fixture in two
// colours, and logs the keys that arrive (Up, Down, ESC, the CTRL+C break) on row 4. ESC, STOP
// (or SIGINT), SIGTERM and SIGHUP end it in order. Its pid goes to the file named by argv[1].

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/common/keyboard_bios.h"
#include "platform/host/host_console.h"
#include "platform/host/host_input.h"
#include "platform/host/host_screen.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_terminal.h"

namespace {

using namespace rumo::platform;

std::atomic<std::uint32_t> wakes{0};
std::atomic<bool> ending{false};
std::atomic<bool> logChanged{false};
std::mutex logMutex;
std::string keyLog;  // written on the input and signal threads

void wake() {
    wakes.fetch_add(1);
    wakes.notify_all();
}

void appendLog(const char* word) {
    {
        std::lock_guard lock(logMutex);
        keyLog += word;
        keyLog += ' ';
    }
    logChanged.store(true);
}

struct DemoHandlers : KeyboardHandler, StopHandler {
    bool onKeyStored(KeyEntry entry, std::uint8_t shiftState) override {
        const bool ctrl = (shiftState & shift_bit::kCtrl) != 0;
        if (ctrl && entry.keyCode == key_code::kC) {
            appendLog("BREAK");
            return true;
        }
        if (entry.keyCode == key_code::kUp) appendLog("UP");
        if (entry.keyCode == key_code::kDown) appendLog("DOWN");
        if (entry.keyCode == key_code::kEsc && entry.character == 0x1B) {
            appendLog("ESC");
            ending.store(true);
        }
        return true;
    }
    void onStopKey() override {
        appendLog("STOP");
        ending.store(true);
    }
};

void putText(TextMemory& memory, int row, int column, const std::string& text,
             std::uint8_t attribute) {
    for (char c : text) {
        memory[static_cast<std::size_t>(row * kScreenColumns + column++)] =
            TextCell{static_cast<std::uint8_t>(c), attribute};
    }
}

}  // namespace

int main(int argc, char** argv) {
    HostTerminal terminal;
    HostScreen screen(terminal);
    KeyboardBios keyboard;
    DemoHandlers handlers;
    keyboard.setKeyboardHandler(&handlers);
    keyboard.setStopHandler(&handlers);
    HostConsole console(terminal, screen, keyboard);
    {
        HostSignals signals(terminal,
                            SignalActions{
                                .stopKey =
                                    [&] {
                                        keyboard.press(KeyPress{{0, key_code::kStop}, 0, true});
                                        wake();
                                    },
                                .endRequest =
                                    [] {
                                        appendLog("END");
                                        ending.store(true);
                                        wake();
                                    },
                                .resized =
                                    [&] {
                                        screen.requestRedraw();
                                        wake();
                                    },
                                .resumed =
                                    [&] {
                                        screen.requestRetake();
                                        wake();
                                    },
                            });
        terminal.enterRawMode();
        HostInput input(
            terminal.inputFd(), [&](const KeyPress& key) { keyboard.press(key); },
            [&] {
                console.notifyInput();
                wake();
            });

        screen.setCursorShown(false);
        screen.clearGraphics();
        TextMemory& memory = screen.memory();
        memory.fill(TextCell{});
        putText(memory, 0, 0, "RUMO TERMINAL DEMO", 0xA5);  // cyan bar
        putText(memory, 1, 0, "white text", 0xE1);
        memory[1 * 80 + 11] = TextCell{0x2204, 0xE1};  // あ, left half
        memory[1 * 80 + 12] = TextCell{0x2284, 0xE1};  // あ, right half
        putText(memory, 2, 0, "keys:", 0xE1);
        screen.memoryChanged();
        screen.present();
        if (argc > 1) {
            if (std::FILE* file = std::fopen(argv[1], "w")) {
                std::fprintf(file, "%d\n", static_cast<int>(getpid()));
                std::fclose(file);
            }
        }
        for (;;) {
            const std::uint32_t seen = wakes.load();
            while (keyboard.readByte()) {
            }
            if (logChanged.exchange(false)) {
                std::lock_guard lock(logMutex);
                putText(memory, 3, 0, keyLog, 0xE1);
                screen.memoryChanged();
            }
            screen.setCursorAddress(4 * kScreenColumns + 3);
            screen.present();
            if (ending.load()) break;
            wakes.wait(seen);
        }
        screen.setCursorShown(true);
        input.stop();
    }
    screen.leave();
    return 0;
}
