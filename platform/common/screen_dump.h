#pragma once
// The text form of the screen for --screen-dump: the first `lines` rows as UTF-8 text, one
// line each, then the same rows' attributes as 80 two-digit upper-case hexadecimal numbers.

#include <string>

#include "platform/text_screen.h"

namespace rumo::platform {

std::string screenDump(const TextMemory& memory, int lines);

}  // namespace rumo::platform
