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
#include "runtime/error.h"

namespace rumo {

// The tempo the player and the music start with unless told otherwise.
inline constexpr int kDefaultStartTempo = 120;

struct ProgramOptions {
    // Plays this music string instead of a document.
    std::optional<std::string> playString;
    // The tempo the player starts with (its set-up string and its tempo variable), and the
    // tempo of a music string that does not set its own.
    int startTempo = kDefaultStartTempo;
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

// How one run of the program ended, for what the host does after it (its line on standard
// error, the next document).
struct ProgramEnding {
    int exitCode = 0;
    // The error number still set when the end began: an untrapped error (its report is on
    // the screen), kBreakMarker after a break, 0 for a quiet end.
    ErrorCode pendingError = 0;
    // For the end after an error the handler did not resume after (error 19): that error.
    ErrorCode handledError = 0;
    // The document's name as the player completed it (Shift-JIS); empty before that, and for
    // a music string.
    std::string documentName{};
    // The play came to the end of its document (rather than ESC, a break or a request).
    bool documentEnded = false;
};

// Runs the program to its end on the machine.
ProgramEnding runProgramToEnd(platform::Machine& machine, const ProgramOptions& options);

// Returns the exit code.
int runProgram(platform::Machine& machine, const ProgramOptions& options);

}  // namespace rumo
