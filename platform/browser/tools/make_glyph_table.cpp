// Writes the page's glyph table (platform/browser/glyph_table.h) from the installed fonts, as
// the window reads them: make_glyph_table OUT.
#include <cstdio>
#include <string>

#include "platform/browser/glyph_table.h"
#include "platform/host/window/font_files.h"

// Loads the machine's font from the default font files, converts it to the glyph table's bytes and
// writes them to OUT. It exits with 2 for a wrong argument count, 1 when loading or writing fails,
// and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
        return 2;
    }
    std::string error;
    const std::optional<rumo::platform::MachineFont> font =
        rumo::platform::loadMachineFont(rumo::platform::MachineFontFiles{}, error);
    if (!font) {
        std::fprintf(stderr, "make_glyph_table: %s\n", error.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> bytes = rumo::platform::glyphTableBytes(*font);
    std::FILE* out = std::fopen(argv[1], "wb");
    // Closing is checked as well, because buffered bytes may fail to be written only then.
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
