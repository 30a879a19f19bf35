// The window's fonts from their installed files: a missing package is named, with the command
// that installs it.

#include "platform/host/window/font_files.h"

#include <gtest/gtest.h>

namespace rumo::platform {
namespace {

TEST(MachineFontFiles, AMissingFontPackageIsNamed) {
    MachineFontFiles files;
    files.kanji = "/nonexistent/shnmk16.pcf.gz";
    std::string error;
    EXPECT_FALSE(loadMachineFont(files, error));
    EXPECT_NE(error.find("xfonts-shinonome"), std::string::npos) << error;
}

}  // namespace
}  // namespace rumo::platform
