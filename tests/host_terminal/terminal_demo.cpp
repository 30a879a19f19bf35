// A small program for the terminal tests, on the same host machine as the player: it takes
// the terminal over, shows a fixture in two colours, and logs the keys that arrive (Up, Down,
// ESC, the CTRL+C break) on row 4. ESC, STOP (or SIGINT), SIGTERM and SIGHUP end it in order;
// the key X has its program throw, which ends it with status 3. Its pid goes to the file named
// by argv[1].

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/common/keyboard_bios.h"
#include "platform/host/host_machine.h"

namespace {

using namespace rumo::platform;

std::atomic<bool> ending{false};
std::atomic<bool> throwing{false};
std::atomic<bool> logChanged{false};
std::mutex logMutex;
std::string keyLog;  // written on the input and signal threads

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
        if (entry.character == 'x') throwing.store(true);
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
    void onEndRequest() override {
        appendLog("END");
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
    // The demo plays nothing: the clock stays stopped, and each wait lasts until a key, a
    // signal or the wait's own timeout wakes it.
    HostMachine host(HostMachineOptions{
        .sound = HostSoundMode::Off,
        .runClock = false,
    });
    DemoHandlers handlers;
    host.keyboard().setKeyboardHandler(&handlers);
    host.keyboard().setStopHandler(&handlers);
    try {
        return host.run([&](Machine& machine) {
            TextScreen& screen = machine.screen;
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
            host.showScreen();
            if (argc > 1) {
                if (std::FILE* file = std::fopen(argv[1], "w")) {
                    std::fprintf(file, "%d\n", static_cast<int>(getpid()));
                    std::fclose(file);
                }
            }
            for (;;) {
                while (host.keyboard().readByte()) {
                }
                if (logChanged.exchange(false)) {
                    std::lock_guard lock(logMutex);
                    putText(memory, 3, 0, keyLog, 0xE1);
                    screen.memoryChanged();
                }
                screen.setCursorAddress(4 * kScreenColumns + 3);
                if (ending.load()) break;
                if (throwing.load()) throw std::runtime_error("the demo's program failed");
                // The machine shows the screen before it waits.
                machine.tone.waitForNextTick();
            }
            screen.setCursorShown(true);
            return 0;
        });
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "terminal_demo: %s\n", error.what());
        return 3;
    }
}
