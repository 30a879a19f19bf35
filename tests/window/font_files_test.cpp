// The window's fonts from their installed files: a missing package is named, with the command
// that installs it; a font the user names that cannot serve is refused in a message naming the
// file (and no package), whatever the file is: too large, even once uncompressed, not a
// regular file, not a PCF font, or a font whose metrics are impossible.

#include "platform/host/window/font_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/pcf_writer.h"
#include "tests/support/shell.h"

namespace rumo::platform {
namespace {

namespace fs = std::filesystem;
using rumo::testing::PcfWriter;
using rumo::testing::TestGlyph;

TEST(MachineFontFiles, AMissingFontPackageIsNamed) {
    MachineFontFiles files;
    files.kanji = "/nonexistent/shnmk16.pcf.gz";
    std::string error;
    EXPECT_FALSE(loadMachineFont(files, error));
    EXPECT_NE(error.find("xfonts-shinonome"), std::string::npos) << error;
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A font of one glyph, 'A', with the metrics and the font ascent given.
std::vector<std::uint8_t> oneGlyphFont(int width, std::uint32_t ascent) {
    TestGlyph a{'A', 0, width, 14, 2, std::vector<std::uint8_t>(16, 0xFF)};
    return PcfWriter(false).write({a}, ascent);
}

TEST(MachineFontFiles, AFontTheUserNamesThatCannotServeIsRefusedNamingTheFile) {
    const fs::path dir =
        fs::temp_directory_path() / ("rumo-font-files-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // makes the file at the path
        const char* said;                           // part of the message
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, "No such file"},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "a directory"},
        {"a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "not a regular file"},
        // Sparse: a file of 40 MiB on the disk's word, not its blocks.
        {"too large",
         [](const fs::path& p) {
             std::ofstream(p).close();
             fs::resize_file(p, 40u << 20);
         },
         "larger than"},
        // 64 MiB of zeros, gzipped to some 64 KiB: too large once uncompressed.
        {"a gzip bomb",
         [](const fs::path& p) {
             rumo::testing::shell("head -c 64M /dev/zero | gzip -1 > " +
                                  rumo::testing::shellQuoted(p.string()));
         },
         "larger than"},
        {"not a font",
         [](const fs::path& p) { writeBytes(p, std::vector<std::uint8_t>(4096, 'x')); },
         "not a PCF font"},
        {"glyph metrics upside down",
         [](const fs::path& p) { writeBytes(p, oneGlyphFont(-4, 14)); }, "damaged metrics table"},
        {"a baseline far below the cell",
         [](const fs::path& p) { writeBytes(p, oneGlyphFont(8, 0x7FFFFFFF)); },
         "outside the 16-dot cell"},
        {"a baseline above the cell",
         [](const fs::path& p) { writeBytes(p, oneGlyphFont(8, 0xFFFFFFFF)); },
         "outside the 16-dot cell"},
        {"no glyph", [](const fs::path& p) { writeBytes(p, PcfWriter(false).write({}, 14)); },
         "no glyph"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / ("font" + std::to_string(++number) + ".pcf");
        c.make(path);
        MachineFontFiles files;
        files.kanji = path.string();
        std::string error;
        EXPECT_FALSE(loadMachineFont(files, error));
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(error.find("xfonts-shinonome"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace rumo::platform
