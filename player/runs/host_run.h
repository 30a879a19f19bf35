#pragma once
// A live play: the program on the host machine, its screen in the terminal or in a window of
// its own, its keys from the one that shows it, its sound on the audio device.

#include "platform/host/files/document_argument.h"
#include "player/command_line.h"
#include "player/runs/output_files.h"

namespace rumo {

// Returns the exit code.
int playOnHost(const CommandLine& line, const platform::DocumentArgument& document,
               OutputFiles& files);

}  // namespace rumo
