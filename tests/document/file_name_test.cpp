#include "document/file_name.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_files.h"
#include "tests/support/raised.h"

namespace rumo {
namespace {

using testing::raisedBy;

// Drive C is current with GAMES\MUSIC as its directory; drive D is at its root; there is
// no drive Q.
platform::SimFiles musicMachine() {
    platform::SimFiles files;
    files.setCurrentDrive('C');
    files.setCurrentDirectory('C', "GAMES\\MUSIC");
    files.setCurrentDirectory('D', "");
    return files;
}

TEST(NormalizeFileName, BuildsTheFullUpperCaseEightDotThreeName) {
    struct Case {
        ByteString name;
        std::string fullName;
    };
    const Case cases[] = {
        {"song.txt", "C:\\GAMES\\MUSIC\\SONG.TXT"},
        {"longfilename", "C:\\GAMES\\MUSIC\\LONGFILE.NAM"},
        {"abc.defg", "C:\\GAMES\\MUSIC\\ABC.DEF"},
        {"abcdefghij", "C:\\GAMES\\MUSIC\\ABCDEFGH.IJ"},
        {"..\\f.txt", "C:\\GAMES\\F.TXT"},
        {"x\\..\\f", "C:\\GAMES\\MUSIC\\F"},
        {"C:\\A\\B\\..\\f", "C:\\A\\F"},
        {"C:\\A\\.\\f", "C:\\A\\F"},
        {"C:\\A\\\\B\\..\\..\\f", "C:\\F"},
        {"/dir/f.txt", "C:/DIR/F.TXT"},
        {"C:f.txt", "C:\\GAMES\\MUSIC\\F.TXT"},
        {"c:f.txt", "C:\\GAMES\\MUSIC\\F.TXT"},
        {"d:f.txt", "D:\\F.TXT"},
        {"q:\\f.txt", "Q:\\F.TXT"},  // an absolute name needs no current directory
        {"f*.txt", "C:\\GAMES\\MUSIC\\F*.TXT"},
        {"abc.", "C:\\GAMES\\MUSIC\\ABC."},
        {"", "C:\\GAMES\\MUSIC\\"},
        // Double-byte characters are copied whole, a 0x5C trail byte is no separator, and a
        // pair pushed out of the base counts as one byte of the extension.
        {"\x95\x5C.txt", "C:\\GAMES\\MUSIC\\\x95\x5C.TXT"},
        {"abcdefg\x82\xA0", "C:\\GAMES\\MUSIC\\ABCDEFG.\x82\xA0"},
        {"abcdefg\x82\xA0xy", "C:\\GAMES\\MUSIC\\ABCDEFG.\x82\xA0XY"},
        {"a.\x82\xA0\x82\xA1", "C:\\GAMES\\MUSIC\\A.\x82\xA0"},
        {"\x82\x61"
         "b",
         "C:\\GAMES\\MUSIC\\\x82\x61"
         "B"},
        {"ab\x82", "C:\\GAMES\\MUSIC\\AB\x82"},
    };
    for (const Case& c : cases) {
        platform::SimFiles files = musicMachine();
        std::string fullName;
        ASSERT_EQ(raisedBy([&] { fullName = normalizeFileName(c.name, files); }), 0)
            << c.name.str();
        EXPECT_EQ(fullName, c.fullName) << c.name.str();
    }
}

TEST(NormalizeFileName, RefusesBadNamesAndMissingDrives) {
    struct Case {
        ByteString name;
        ErrorCode error;
    };
    const Case cases[] = {
        {"longfilename.txt", kBadFileName},
        {"C:\\..\\f", kBadFileName},
        {"..\\..\\..\\f", kBadFileName},
        {"a.b.c", kBadFileName},
        {".abc", kBadFileName},
        {"...", kBadFileName},
        {"x\\...\\f", kBadFileName},
        {"f|g.txt", kBadFileName},
        {"a\"b", kBadFileName},
        {"a+b", kBadFileName},
        {"a;b", kBadFileName},
        {"a[b]", kBadFileName},
        {"a\tb", kBadFileName},
        {"ab:c", kBadFileName},
        {"Q:f.txt", kDeviceUnavailable},
        {"q:", kDeviceUnavailable},
    };
    for (const Case& c : cases) {
        platform::SimFiles files = musicMachine();
        EXPECT_EQ(raisedBy([&] { normalizeFileName(c.name, files); }), c.error) << c.name.str();
    }
}

TEST(NormalizeFileName, AcceptsAFullNameOfExactly128Bytes) {
    platform::SimFiles files = musicMachine();
    // "C:" and 14 names of "\AAAAAAAA" make 128 bytes; one byte more is refused.
    std::string path = "C:";
    for (int index = 0; index < 14; ++index) path += "\\AAAAAAAA";
    path.resize(128);
    EXPECT_EQ(normalizeFileName(ByteString(path), files).size(), 128u);
    EXPECT_EQ(raisedBy([&] { normalizeFileName(ByteString(path + "A"), files); }), kBadFileName);
}

}  // namespace
}  // namespace rumo
