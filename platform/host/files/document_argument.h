#pragma once
// The document argument as the shell gives it, turned into the command tail the program reads
// its document name from: "-" is standard input; the name of an existing host file becomes
// that file's DOS name, found by the same listings the file service opens it with; anything
// else stays the DOS name it was typed as. A DOS name that the system could not hold is
// refused in one line.

#include <optional>
#include <string>
#include <vector>

#include "platform/host/files/host_files.h"

namespace rumo::platform {

struct DocumentArgument {
    std::string tail{};  // Shift-JIS
    bool standardInput = false;
    std::string error{};  // one line, set when the argument cannot be given to the program
    // The host file the tail names, when it names one: the run's HostFiles remembers it
    // (rememberName), so that its open finds the file even when an alias on the way was
    // numbered afresh since (a sibling came or went in a busy directory such as /tmp).
    HostFileName named{};
};

DocumentArgument documentArgument(const std::string& argument);

// Two or more arguments that each name an existing host file are documents of their own,
// each given as documentArgument gives it; anything else (one argument, or one among them
// that names no host file) is nothing here, and the arguments are one command tail.
std::optional<std::vector<DocumentArgument>> separateDocuments(
    const std::vector<std::string>& arguments);

}  // namespace rumo::platform
