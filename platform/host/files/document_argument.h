#pragma once
// The document argument as the shell gives it, turned into the command tail the program reads
// its document name from: "-" is standard input; the name of an existing host file becomes
// that file's DOS name, found by the same listings the file service opens it with; anything
// else stays the DOS name it was typed as. A DOS name that the system could not hold is
// refused in one line.

#include <string>

namespace rumo::platform {

struct DocumentArgument {
    std::string tail{};  // Shift-JIS
    bool standardInput = false;
    std::string error{};  // one line, set when the argument cannot be given to the program
};

DocumentArgument documentArgument(const std::string& argument);

}  // namespace rumo::platform
