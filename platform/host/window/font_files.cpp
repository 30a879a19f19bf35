#include "platform/host/window/font_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/display/pcf_font.h"
#include "platform/display/screen_raster.h"
#include "platform/host/libraries/zlib_library.h"

namespace rumo::platform {
namespace {

// No font the window can use comes near this, compressed or not: the 16-dot JIS X 0208
// fonts are some 640 KiB, Unifont's hex file some 4 MiB, and the PCF reader keeps at most
// 65536 glyphs of 32 x 64 dots. A larger file, or one that grows larger as it is uncompressed,
// is no font, and reading it whole would only exhaust the memory.
constexpr std::size_t kLargestFontBytes = std::size_t{32} << 20;

std::string largerThanAnyFont(const char* how) {
    return std::string("larger than any font") + how + " (more than " +
           std::to_string(kLargestFontBytes >> 20) + " MiB)";
}

// Why a font file cannot serve; `missing` when there is no such file.
struct FontFault {
    std::string why;
    bool missing = false;
};

// The whole file, decompressed when it is gzip data (gzread passes plain files through);
// nothing, with the fault set, when it cannot be read or is no regular file of a font's size.
std::optional<std::vector<std::uint8_t>> readFontFile(const std::string& path, FontFault& fault) {
    std::string& why = fault.why;
    const ZlibLibrary& z = zlibLibrary();
    if (!z.ready) {
        why = "cannot load libz.so.1 to read fonts";
        return std::nullopt;
    }
    // Opened without waiting, so that a FIFO no one writes is refused rather than waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        fault.missing = errno == ENOENT || errno == ENOTDIR;
        why = std::strerror(errno);
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const bool directory = S_ISDIR(status.st_mode);
        ::close(fd);
        why = directory ? "a directory, not a font file" : "not a regular file";
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(status.st_size) > kLargestFontBytes) {
        ::close(fd);
        why = largerThanAnyFont("");
        return std::nullopt;
    }
    gzFile file = z.gzdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        why = "cannot be read";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    for (;;) {
        const int count = z.gzread(file, block, sizeof block);
        if (count < 0) {
            z.gzclose(file);
            why = "not a readable font file";
            return std::nullopt;
        }
        if (count == 0) break;
        if (bytes.size() + static_cast<std::size_t>(count) > kLargestFontBytes) {
            z.gzclose(file);
            why = largerThanAnyFont(" once uncompressed");
            return std::nullopt;
        }
        bytes.insert(bytes.end(), block, block + count);
    }
    z.gzclose(file);
    return bytes;
}

// The font in a PCF file, when it is one the machine's 16-dot cells can show.
std::optional<PcfFont> loadPcfFont(const std::string& path, FontFault& fault) {
    std::string& why = fault.why;
    const std::optional<std::vector<std::uint8_t>> bytes = readFontFile(path, fault);
    if (!bytes) return std::nullopt;
    std::optional<PcfFont> font = PcfFont::parse(*bytes, why);
    if (!font) return std::nullopt;
    if (font->ascent() < 0 || font->ascent() > kCellHeightDots) {
        why = "its baseline lies outside the 16-dot cell (ascent " +
              std::to_string(font->ascent()) + ")";
        return std::nullopt;
    }
    if (font->glyphCount() == 0) {
        why = "no glyph in it can be shown";
        return std::nullopt;
    }
    return font;
}

}  // namespace

std::optional<MachineFont> loadMachineFont(const MachineFontFiles& files, std::string& error) {
    // A missing Shinonome font is mended by installing the package, whoever named the file.
    // Any other fault is the file's own, told with its name: of the file the user named for
    // the kanji, or of a file the package installed, then mended by installing it again.
    const MachineFontFiles installed;
    auto refuse = [&](const std::string& path, const FontFault& fault) {
        const std::string name = std::filesystem::path(path).filename().string();
        if (fault.missing && name.starts_with("shnm")) {
            error = "--window needs the bitmap fonts of the package xfonts-shinonome (" + path +
                    ": " + fault.why + "); install it with: apt-get install xfonts-shinonome";
        } else if (path == files.kanji && files.kanji != installed.kanji) {
            error = "--window-font " + path + ": " + fault.why;
        } else {
            error = "--window cannot use the font " + path + ": " + fault.why +
                    "; install it again with: apt-get install --reinstall xfonts-shinonome";
        }
        return std::nullopt;
    };
    FontFault fault;
    std::optional<PcfFont> kanji = loadPcfFont(files.kanji, fault);
    if (!kanji) return refuse(files.kanji, fault);
    const std::optional<PcfFont> halfWidth = loadPcfFont(files.halfWidth, fault);
    if (!halfWidth) return refuse(files.halfWidth, fault);
    const std::optional<PcfFont> latin = loadPcfFont(files.latin, fault);
    if (!latin) return refuse(files.latin, fault);
    // Unifont only fills gaps: without a readable hex file the gaps show the geta mark.
    const std::optional<std::vector<std::uint8_t>> unifont = readFontFile(files.unifont, fault);
    const std::string_view unifontText =
        unifont ? std::string_view(reinterpret_cast<const char*>(unifont->data()), unifont->size())
                : std::string_view();
    return MachineFont(std::move(*kanji), *halfWidth, *latin, unifontText);
}

}  // namespace rumo::platform
