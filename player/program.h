#pragma once
// The whole program on one machine: the start-up in its order, the player (or one music
// string), and the orderly end that every way of ending goes through.

#include <functional>
#include <optional>
#include <string>

#include "music/tone_log.h"
#include "music/tone_output.h"
#include "platform/machine.h"
#include "runtime/byte_string.h"

namespace rumo {

struct ProgramOptions {
    // Plays this music string instead of a document.
    std::optional<std::string> playString;
    SoundSetting sound = SoundSetting::On;
    // Receives every event of the tick handler and of the output's reset.
    ToneEventSink* toneLog = nullptr;
    // Sees the screen memory at the end, before the console is given back.
    std::function<void(const platform::TextMemory& memory, int lines)> screenDump;
    // Told of the document's name (Shift-JIS) and the tempo when the play starts and after
    // each tempo change, on the program's thread: for a status shown outside the screen.
    std::function<void(const ByteString& document, int tempo)> playStatus;
    // Told on the program's thread when a pause (CTRL+S) begins and when it ends.
    std::function<void(bool paused)> pauseStatus;
};

// Returns the exit code.
int runProgram(platform::Machine& machine, const ProgramOptions& options);

}  // namespace rumo
