// The page machine's parts: the page's keys give the window's key presses, a dropped file gets
// the host's DOS name, the document is found and read as the host's file service finds and
// reads it, and the title reads as the window's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_page.h"
#include "platform/browser/browser_files.h"
#include "platform/browser/page_document_name.h"
#include "platform/browser/page_keys.h"
#include "platform/browser/page_status.h"
#include "platform/common/key_presses.h"
#include "platform/common/typed_text.h"

namespace rumo::platform {
namespace {

using testing::BytesDocument;

// Compares each page key, given by its browser name and modifier bits, with the press
// keyPressByName finds for a key script name. Several rows end at one key: F12 with CTRL, Pause,
// and a backslash with CTRL all give "stop". PageUp pairs with rolldown and PageDown with rollup,
// and Alt becomes "grph". Held modifiers show up as prefixes in the fixed order shift, grph, ctrl.
TEST(PageKeys, EachKeyIsTheMachinesKeyItStandsFor) {
    constexpr std::uint8_t kShift = page_modifier::kShift;
    constexpr std::uint8_t kCtrl = page_modifier::kCtrl;
    constexpr std::uint8_t kAlt = page_modifier::kAlt;
    struct Case {
        const char* key;
        std::uint8_t modifiers;
        const char* name;  // nullptr: the key comes as typed text, or not at all
    };
    // clang-format off
    const Case cases[] = {
        {"ArrowUp",    0,      "up"},
        {"ArrowDown",  0,      "down"},
        {"Escape",     0,      "esc"},
        {"Enter",      0,      "enter"},
        {"Backspace",  0,      "bs"},
        {"Tab",        0,      "tab"},
        {"PageUp",     kShift, "shift-rolldown"},
        {"PageDown",   0,      "rollup"},
        {"End",        0,      "help"},
        {"Home",       kCtrl,  "ctrl-home"},
        {"Insert",     0,      "ins"},
        {"Delete",     0,      "del"},
        {"F1",         kShift, "shift-f1"},
        {"F10",        0,      "f10"},
        {"F11",        kCtrl,  "ctrl-copy"},
        {"F12",        kCtrl,  "stop"},
        {"Pause",      0,      "stop"},
        {"ArrowDown",  kAlt | kCtrl | kShift, "shift-grph-ctrl-down"},
        {"\\",         kCtrl,  "stop"},
        {"c",          kCtrl,  "ctrl-c"},
        {"s",          kCtrl,  "ctrl-s"},
        // SHIFT does not change a letter typed with CTRL or Alt.
        {"a",          kCtrl | kShift, "ctrl-a"},
        {"x",          kAlt,   "grph-x"},
        {"z",          kAlt | kCtrl, "grph-ctrl-z"},
        {"a",          0,      nullptr},
        {"A",          kShift, nullptr},
        {"1",          kCtrl,  nullptr},
        {"\\",         0,      nullptr},
        {"Shift",      kShift, nullptr},
        {"Unidentified", 0,    nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::optional<KeyPress> key = pageKeyPress(c.key, c.modifiers);
        // An empty result is the expected outcome for a plain letter: "a" alone gives no press
        // here, while "a" with CTRL does.
        if (c.name == nullptr) {
            EXPECT_FALSE(key);
        } else {
            EXPECT_EQ(key, keyPressByName(c.name)) << c.name;
        }
    }
}

TEST(PageKeys, TextFromTheKeyboardOrAnInputMethodIsTypedAsShiftJis) {
    const PageKeyRecord composed{
        .kind = PageKeyRecord::Kind::Text, .modifiers = 0, .text = "a\xE6\x97\xA5"};  // "a日"
    EXPECT_EQ(pageKeyPresses(composed), typedTextKeyPresses("a\xE6\x97\xA5"));
    // One press for "a" and two for the kanji, whose Shift-JIS form is the two bytes 93 FA.
    EXPECT_EQ(pageKeyPresses(composed).size(), 3u);
    const PageKeyRecord up{.kind = PageKeyRecord::Kind::Key, .modifiers = 0, .text = "ArrowUp"};
    EXPECT_EQ(pageKeyPresses(up), std::vector<KeyPress>{*keyPressByName("up")});
    // A key without a counterpart gives an empty list, not an error, so a caller can loop over the
    // result unconditionally.
    const PageKeyRecord none{.kind = PageKeyRecord::Kind::Key, .modifiers = 0, .text = "Meta"};
    EXPECT_TRUE(pageKeyPresses(none).empty());
}

// A name that fits 8.3 is only upper-cased. Otherwise the space goes, the base is cut to six
// characters and "~1" follows: "Long Name" gives LONGNA~1. Only the part after the last dot is the
// extension, so archive.tar.gz becomes ARCHIV~1.GZ. The two kanji take four bytes and fit, while a
// name that loses a character gets "~1" even when short, as TUNE~1 does.
TEST(PageDocumentName, ADroppedFileGetsTheNameTheHostWouldShowForIt) {
    struct Case {
        const char* file;
        const char* dosName;
        // Differs from dosName only for a file without an extension, where it ends in a dot:
        // "NOTES" against "NOTES.".
        const char* tail;
    };
    // clang-format off
    const Case cases[] = {
        {"song.txt",                "SONG.TXT",      "SONG.TXT"},
        {"RUMO.DOC",                "RUMO.DOC",      "RUMO.DOC"},
        {"notes",                   "NOTES",         "NOTES."},
        {"Long Name.txt",           "LONGNA~1.TXT",  "LONGNA~1.TXT"},
        {"archive.tar.gz",          "ARCHIV~1.GZ",   "ARCHIV~1.GZ"},
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "\x93\xFA\x96\x7B.TXT", "\x93\xFA\x96\x7B.TXT"},  // 日本.txt
        {"\xF0\x9F\x8E\xB5 tune.txt", "TUNE~1.TXT",  "TUNE~1.TXT"},  // a character CP932 lacks
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const PageDocumentName name = pageDocumentName(c.file);
        EXPECT_EQ(name.dosName, c.dosName);
        EXPECT_EQ(name.commandTail, c.tail);
    }
}

TEST(PageStatus, TheTitleReadsAsTheWindowsDoes) {
    // Parts that are not set leave no separator behind, so a default status is the bare program
    // name.
    EXPECT_EQ(pageTitle({}), "rumo");
    EXPECT_EQ(pageTitle({.document = "RUMO.DOC", .tempo = 125}), "RUMO.DOC - tempo 125 - rumo");
    EXPECT_EQ(pageTitle({.document = "A.TXT", .tempo = 170, .paused = true, .noSound = true}),
              "A.TXT - tempo 170 - paused - no sound - rumo");
}

// Letter case, the slash's direction and a trailing dot make no difference to a match. A wrong
// name in the root is a missing file, a directory or another drive is a missing path, and the root
// itself is denied.
TEST(BrowserFiles, OnlyTheDocumentIsFoundAndEachMissOfItIsTheHostsError) {
    BytesDocument document("abc");
    BrowserFiles files("SONG.TXT", document);
    struct Case {
        const char* name;
        // 0 means that the open succeeds.
        std::uint16_t error;
    };
    const Case cases[] = {
        {"C:\\SONG.TXT", 0},
        {"c:\\song.txt", 0},
        {"C:/Song.Txt", 0},
        {"C:\\SONG.TXT.", 0},
        {"C:\\OTHER.TXT", dos_error::kFileNotFound},
        {"C:\\DIR\\SONG.TXT", dos_error::kPathNotFound},
        {"A:\\SONG.TXT", dos_error::kPathNotFound},
        {"C:\\", dos_error::kAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenResult opened = files.open(c.name);
        EXPECT_EQ(opened.error, c.error);
        if (c.error == 0) {
            EXPECT_GE(opened.handle, 0);
            files.close(opened.handle);
        } else {
            // Checked before the next open, while the code still belongs to this failure.
            EXPECT_EQ(files.extendedError(), c.error);
        }
    }
    // Drives count from 1 for A, so 3 is C, the document's drive, and 1 is A, which has no
    // directory to report.
    EXPECT_EQ(files.currentDirectory(3), "");
    EXPECT_EQ(files.currentDirectory(1), std::nullopt);
}

TEST(BrowserFiles, ALargeDocumentIsReadInBlocksAndComesThroughWhole) {
    std::string bytes;
    // The pattern repeats every 23 bytes, which divides neither 128 nor 65536, so a misplaced
    // block shows: a shift of 65536 bytes moves the letters by 9.
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>('A' + i % 23);
    BytesDocument document(bytes);
    BrowserFiles files("BIG.TXT", document, DocumentEncoding::ShiftJis);
    const OpenResult opened = files.open("C:\\BIG.TXT");
    ASSERT_EQ(opened.error, 0);
    std::string read;
    std::vector<std::uint8_t> buffer(128);
    for (;;) {
        const ReadResult result = files.read(opened.handle, buffer);
        ASSERT_EQ(result.error, 0);
        // A count of 0 without an error marks the end of the file.
        if (result.count == 0) break;
        // Only the bytes read are taken, since the last read is short: 300000 is 2343 reads of 128
        // bytes and one of 96.
        read.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(result.count));
    }
    // Compared inside EXPECT_TRUE so that a failure doesn't print both 300000-byte strings. The
    // read limit that follows comes to 1 + 4 + 2 = 7, where five blocks cover the document.
    EXPECT_TRUE(read == bytes);
    // The program's 128-byte reads come from 64 KiB blocks of the page's file.
    EXPECT_LE(document.reads, 1 + 300000 / 65536 + 2);
    EXPECT_DOUBLE_EQ(files.readFraction(), 1.0);
}

// The document still reports its size of 3 and fails only when read, so a read has to be tried by
// the time of the open for the refusal to come there and not at the program's first read.
TEST(BrowserFiles, ADocumentThatCannotBeReadIsRefusedAtTheOpen) {
    BytesDocument unreadable("abc", false);
    BrowserFiles files("SONG.TXT", unreadable);
    EXPECT_EQ(files.open("C:\\SONG.TXT").error, dos_error::kAccessDenied);
}

}  // namespace
}  // namespace rumo::platform
