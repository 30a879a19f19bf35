/*
 * Builds a complete PNG in memory and then writes it to disk in one go. The pixels are unpacked
 * into RGB rows, compressed as a single zlib stream and wrapped in the three chunks a plain
 * picture needs. The output file is opened only after compression has succeeded, so an earlier
 * failure leaves an existing file untouched.
 */
#include "platform/host/window/png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/libraries/zlib_library.h"

namespace rumo::platform {
namespace {

// PNG stores its numbers highest byte first: 640 becomes 00 00 02 80.
void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendChunk(std::vector<std::uint8_t>& out, const char* type,
                 const std::vector<std::uint8_t>& data, const ZlibLibrary& z) {
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // Marks the type's first byte: the checksum covers type and data but not the length, while the
    // length counts the data alone. The 13-byte header thus has length 13 and a checksum over 17
    // bytes.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = z.crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    appendBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

bool writePng(const std::string& path, int width, int height,
              const std::vector<std::uint32_t>& pixels, std::string& error) {
    const ZlibLibrary& z = zlibLibrary();
    if (!z.ready) {
        error = "cannot load libz.so.1 to write " + path;
        return false;
    }
    std::vector<std::uint8_t> raw;
    // Each row takes three bytes a pixel and one leading filter byte.
    raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y * width + x)];
            raw.push_back(static_cast<std::uint8_t>(p >> 16));
            raw.push_back(static_cast<std::uint8_t>(p >> 8));
            raw.push_back(static_cast<std::uint8_t>(p));
        }
    }
    // The worst-case size goes in as the buffer's capacity; compress2 replaces it with the size
    // really used.
    uLongf packedSize = z.compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (z.compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) !=
        Z_OK) {
        error = "cannot compress " + path;
        return false;
    }
    packed.resize(packedSize);

    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    // The three zeros are deflate compression, the standard filter method and no interlace.
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
    appendChunk(file, "IHDR", header, z);
    appendChunk(file, "IDAT", packed, z);
    appendChunk(file, "IEND", {}, z);

    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // Closing flushes what is still buffered, so a full disk may show only here. It is done even
    // after a short write, to release the file.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace rumo::platform
