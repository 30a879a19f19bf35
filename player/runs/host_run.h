#pragma once
// A live play: the program on the host machine, its screen in the terminal or in a window of
// its own, its keys from the one that shows it, its sound on the audio device.

#include <vector>

#include "platform/host/files/document_argument.h"
#include "player/command_line.h"
#include "player/runs/output_files.h"

namespace rumo {

// Plays the documents one after another (one: the command tail as it is); the lines of their
// reports go to standard error once the terminal is given back. Returns the exit code.
int playOnHost(const CommandLine& line, const std::vector<platform::DocumentArgument>& documents,
               OutputFiles& files);

}  // namespace rumo
