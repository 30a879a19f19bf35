#pragma once
// The command tail as the program reads its document name from it.

#include "platform/dos.h"
#include "runtime/byte_string.h"

namespace rumo {

// Reads the tail afresh at every call: leading half-width blanks skipped, the copy ends at
// the first CR or NUL, a-z made upper case except in double-byte characters, trailing
// blanks kept.
ByteString commandTail(platform::DosSystem& system);

}  // namespace rumo
