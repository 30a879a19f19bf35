#pragma once
// Text that crosses between the host (UTF-8 arguments, paths) and the system (Shift-JIS).

#include <string>

namespace rumo {

// The command tail as the system reads it: the host's UTF-8 arguments in Shift-JIS. Bytes that
// are not valid UTF-8, or characters Shift-JIS cannot hold, are passed on unchanged.
std::string commandTailToShiftJis(const std::string& utf8);

}  // namespace rumo
