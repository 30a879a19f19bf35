#pragma once
// One machine as the program sees it. main and the tests choose which one (host or
// simulated); every subsystem receives this bundle of references and nothing else.

#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"
#include "platform/tone_hardware.h"

namespace rumo::platform {

struct Machine {
    DosSystem& system;
    DosFiles& files;
    DosConsole& console;
    TextScreen& screen;
    ToneHardware& tone;
    KeyboardHardware& keyboard;
};

}  // namespace rumo::platform
