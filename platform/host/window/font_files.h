#pragma once
// The window's fonts, read from the files Debian's font packages install: the PCF fonts
// un-gzipped through zlib and Unifont's hex file, handed as bytes to the display's font
// (platform/display/machine_font.h). A missing package is named in the message.

#include <optional>
#include <string>

#include "platform/display/machine_font.h"

namespace rumo::platform {

struct MachineFontFiles {
    // 16 x 16 JIS X 0208 font (xfonts-shinonome's gothic).
    std::string kanji = "/usr/share/fonts/X11/misc/shnmk16.pcf.gz";
    // 8 x 16 JIS X 0201 font: the machine's roman letters (yen at 5Ch) and half-width kana.
    std::string halfWidth = "/usr/share/fonts/X11/misc/shnm8x16r.pcf.gz";
    // 8 x 16 ISO 8859-1 font, for the tilde and the backslash of the machine's own set.
    std::string latin = "/usr/share/fonts/X11/misc/shnm8x16a.pcf.gz";
    // Unifont's Japanese hex file (package unifont): the cells the others lack.
    std::string unifont = "/usr/share/unifont/unifont_jp.hex";
};

// Reads the fonts; nothing, with a message naming the missing package, when one of the
// required files cannot be read or is no PCF font (Unifont is optional).
std::optional<MachineFont> loadMachineFont(const MachineFontFiles& files, std::string& error);

}  // namespace rumo::platform
