#pragma once
// Writes a picture as a PNG file: 8-bit RGB, no interlace.

#include <cstdint>
#include <string>
#include <vector>

namespace rumo::platform {

// `pixels` are 0xRRGGBB, row by row; false (with `error` set) when the file cannot be written.
bool writePng(const std::string& path, int width, int height,
              const std::vector<std::uint32_t>& pixels, std::string& error);

}  // namespace rumo::platform
