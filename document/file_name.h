#pragma once
// The full name of a file as the system opens it: drive letter, colon and path, each name
// in 8.3 form and upper case, with "." and ".." resolved.

#include <string>

#include "platform/dos.h"
#include "runtime/byte_string.h"

namespace rumo {

// The longest full name the system accepts, in bytes.
inline constexpr std::size_t kMaxFullNameLength = 128;

// Raises 64 for a name that cannot be a file name, 68 when the drive of a relative name has
// no current directory. "*" and "?" are kept; the caller decides about wildcards.
std::string normalizeFileName(const ByteString& name, platform::DosFiles& files);

}  // namespace rumo
