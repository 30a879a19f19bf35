#include "platform/host/window/font_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/display/pcf_font.h"
#include "platform/host/libraries/zlib_library.h"

namespace rumo::platform {
namespace {

// The whole file, decompressed when it is gzip data (gzread passes plain files through).
std::optional<std::vector<std::uint8_t>> readFontFile(const std::string& path, std::string& error) {
    const ZlibLibrary& z = zlibLibrary();
    if (!z.ready) {
        error = "cannot load libz.so.1 to read fonts";
        return std::nullopt;
    }
    gzFile file = z.gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    for (;;) {
        const int count = z.gzread(file, block, sizeof block);
        if (count < 0) {
            z.gzclose(file);
            error = "cannot read " + path + ": not a readable font file";
            return std::nullopt;
        }
        if (count == 0) break;
        bytes.insert(bytes.end(), block, block + count);
    }
    z.gzclose(file);
    return bytes;
}

std::optional<PcfFont> loadPcfFont(const std::string& path, std::string& error) {
    const std::optional<std::vector<std::uint8_t>> bytes = readFontFile(path, error);
    if (!bytes) return std::nullopt;
    std::string why;
    std::optional<PcfFont> font = PcfFont::parse(*bytes, why);
    if (!font) error = path + ": " + why;
    return font;
}

// The text of a file, or nothing at all when it cannot be read.
std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (file) text << file.rdbuf();
    return std::move(text).str();
}

}  // namespace

std::optional<MachineFont> loadMachineFont(const MachineFontFiles& files, std::string& error) {
    auto missing = [&](const std::string& why) {
        error = "--window needs the bitmap fonts of the package xfonts-shinonome (" + why +
                "); install it with: apt-get install xfonts-shinonome";
        return std::nullopt;
    };
    std::string why;
    std::optional<PcfFont> kanji = loadPcfFont(files.kanji, why);
    if (!kanji) return missing(why);
    const std::optional<PcfFont> halfWidth = loadPcfFont(files.halfWidth, why);
    if (!halfWidth) return missing(why);
    const std::optional<PcfFont> latin = loadPcfFont(files.latin, why);
    if (!latin) return missing(why);
    return MachineFont(std::move(*kanji), *halfWidth, *latin, readText(files.unifont));
}

}  // namespace rumo::platform
