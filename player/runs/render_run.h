#pragma once
// A render: the program on the simulated machine, as fast as it runs, its sound written to
// the file --render names (or its notes, for a MIDI file), with the host's files as its
// drives and its messages on standard output.

#include <vector>

#include "platform/host/files/document_argument.h"
#include "player/command_line.h"
#include "player/runs/output_files.h"

namespace rumo {

// Renders the documents one after another (one: the command tail as it is). Returns the exit
// code.
int renderOnSimulatedMachine(const CommandLine& line,
                             const std::vector<platform::DocumentArgument>& documents,
                             OutputFiles& files);

}  // namespace rumo
