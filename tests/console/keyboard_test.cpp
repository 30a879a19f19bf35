/*
 * Checks how key presses become the bytes a program polls, and how break, pause, echo and end
 * requests are carried out. translateKey and decideStoredKey are tested alone with tables of
 * cases. The fixture tests run the whole path: bios.press passes a key to the handlers, which
 * leave it in the buffer for pollKey or take it out and post a request, and checkBreak acts on
 * what was posted. STOP is hooked by initConsole but CTRL+C only by the first checkBreak, so the
 * fixture calls both. Scripts tied to the simulated clock press keys while checkBreak waits in a
 * pause.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "console/key_tables.h"
#include "console_fixture.h"
#include "platform/common/key_presses.h"
#include "platform/sim/sim_key_script.h"
#include "runtime/error.h"

namespace rumo::testing {
namespace {

using platform::KeyEntry;
namespace key_code = platform::key_code;
namespace shift_bit = platform::shift_bit;

std::string bytes(const ByteString& text) {
    return text.str();
}

TEST(TranslateKey, PrefixedPairsBecomeKeyNumbers) {
    struct Case {
        std::uint8_t first, second;
        const char* expected;  // nullptr: dropped
        // Needed because the expected bytes often begin with 00h, where a plain C string would
        // end.
        std::size_t length;
    };
    // A key number comes back as 00h and the number. F1 to F10 count up from 59 with the second
    // byte from 20h, so 29h gives 68; SHIFT+F1 at 2Ah starts again at 84. A doubled prefix stands
    // for the byte itself, and pairs just outside a range, such as 80h 34h, are dropped.
    const Case cases[] = {
        {0x80, 0x20, "\x00\x3B", 2},  // F1: 59
        {0x80, 0x29, "\x00\x44", 2},  // F10: 68
        {0x80, 0x2A, "\x00\x54", 2},  // SHIFT+F1: 84
        {0x80, 0x33, "\x00\x5D", 2},  // SHIFT+F10: 93
        {0x80, 0x02, "\x00\x73", 2},  // 115
        {0x80, 0x41, "\x00\x1E", 2},  // A: 30
        {0x80, 0x4D, "\x00\x32", 2},  // M: 50
        {0x80, 0x5A, "\x00\x2C", 2},  // Z: 44
        {0xFF, 0x1E, "\x00\x48", 2},  // Up: 72
        {0xFF, 0x1F, "\x00\x50", 2},  // Down: 80
        {0xFF, 0x1D, "\x00\x4B", 2},  // Left: 75
        {0xFF, 0x1C, "\x00\x4D", 2},  // Right: 77
        {0xFF, 0x18, "\x00\x51", 2},  // ROLL UP: 81
        {0xFF, 0x19, "\x00\x49", 2},  // ROLL DOWN: 73
        {0xFF, 0x12, "\x00\x52", 2},  // INS: 82
        {0xFF, 0x7F, "\x00\x53", 2},  // DEL: 83
        {0xFF, 0x0B, "\x00\x47", 2},  // HOME/CLR: 71
        {0xFF, 0x0E, "\x00\x4F", 2},  // HELP: 79
        {0xFF, 0x02, "\x00\x73", 2}, {0xFF, 0x05, "\x00\x75", 2}, {0xFF, 0x06, "\x00\x74", 2},
        {0xFF, 0x0C, "\x00\x77", 2}, {0xFF, 0x1A, "\x00\x76", 2}, {0xFF, 0xFE, "\x00\x03", 2},
        {0xFF, 0xFF, "\xFF", 1},     {0x80, 0x80, "\x80", 1},     {0xFF, 0x10, "\xFE", 1},
        {0x82, 0xA0, "\x82\xA0", 2}, {0xE0, 0x09, "\xE0\x09", 2}, {0xFF, 0x20, nullptr, 0},
        {0xFF, 0x01, nullptr, 0},    {0x80, 0x40, nullptr, 0},    {0x80, 0x61, nullptr, 0},
        {0x80, 0x34, nullptr, 0},
    };
    for (const Case& c : cases) {
        const std::optional<ByteString> key = translateKey(c.first, c.second);
        const std::string label = std::to_string(c.first) + " " + std::to_string(c.second);
        if (c.expected == nullptr) {
            EXPECT_FALSE(key.has_value()) << label;
        } else {
            // ASSERT stops the test here, since the next line reads the value and must not run on
            // an empty result.
            ASSERT_TRUE(key.has_value()) << label;
            EXPECT_EQ(bytes(*key), std::string(c.expected, c.length)) << label;
        }
    }
}

// The first 320 bytes are 20 entries of 16 bytes, so entry 19 starts at 304; 11 entries of 6 bytes
// follow from 320 to 385. Each of the 31 starts with the prefix and second byte that translateKey
// expects, and the count of 62 non-zero bytes proves that the rest is zero.
TEST(ProgramFunctionKeys, LayoutOfTheDefinitions) {
    const platform::FunctionKeyDefinitions& keys = kProgramFunctionKeys;
    EXPECT_EQ(keys[0], 0x80);
    EXPECT_EQ(keys[1], 0x20);
    EXPECT_EQ(keys[19 * 16], 0x80);
    EXPECT_EQ(keys[19 * 16 + 1], 0x33);
    const std::uint8_t editKeys[] = {0x18, 0x19, 0x12, 0x7F, 0x1E, 0x1D,
                                     0x1C, 0x1F, 0x0B, 0x01, 0x0B};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(keys[320 + i * 6], 0xFF) << "entry " << i;
        EXPECT_EQ(keys[320 + i * 6 + 1], editKeys[i]) << "entry " << i;
    }
    int nonZero = 0;
    for (std::uint8_t byte : keys) nonZero += byte != 0 ? 1 : 0;
    EXPECT_EQ(nonZero, 2 * 31);
}

TEST(StoredKey, HandlerDecisions) {
    constexpr std::uint8_t kCtrl = shift_bit::kCtrl;
    constexpr std::uint8_t kGrph = shift_bit::kGrph;
    struct Case {
        const char* name;
        std::uint8_t keyCode;
        std::uint8_t shift;
        bool paused;
        bool network;
        StoredKeyDecision expected;
    };
    // pauseRequest both starts and ends a pause, depending on whether one is running. During a
    // pause CTRL+C and ordinary letters end it, and CTRL+C does not break; INS, CAPS, KANA, GRPH
    // and another CTRL+S are removed without ending it; CTRL and SHIFT stay in the buffer. With a
    // network, CTRL+GRPH+C is left alone unless paused.
    const Case cases[] = {
        {"letter", key_code::kA, 0, false, false, {}},
        {"CTRL+S pauses",
         key_code::kS,
         kCtrl,
         false,
         false,
         {.removeEntry = true, .pauseRequest = true}},
        {"CTRL+S while paused", key_code::kS, kCtrl, true, false, {.removeEntry = true}},
        {"CTRL+GRPH+S", key_code::kS, kCtrl | kGrph, false, false, {.removeEntry = true}},
        {"CTRL+C breaks",
         key_code::kC,
         kCtrl,
         false,
         false,
         {.removeEntry = true, .breakRequest = true}},
        {"CTRL+C resumes",
         key_code::kC,
         kCtrl,
         true,
         false,
         {.removeEntry = true, .pauseRequest = true}},
        {"CTRL+GRPH+C no network",
         key_code::kC,
         kCtrl | kGrph,
         false,
         false,
         {.removeEntry = true}},
        {"CTRL+GRPH+C network", key_code::kC, kCtrl | kGrph, false, true, {}},
        {"CTRL+GRPH+C network paused",
         key_code::kC,
         kCtrl | kGrph,
         true,
         true,
         {.removeEntry = true, .pauseRequest = true}},
        {"CTRL+COPY", key_code::kCopy, kCtrl, false, false, {.echoRequest = true}},
        {"CTRL+COPY paused",
         key_code::kCopy,
         kCtrl,
         true,
         false,
         {.removeEntry = true, .echoRequest = true, .pauseRequest = true}},
        {"COPY alone", key_code::kCopy, 0, false, false, {}},
        {"letter resumes",
         key_code::kA,
         0,
         true,
         false,
         {.removeEntry = true, .pauseRequest = true}},
        {"CTRL+letter resumes",
         key_code::kA,
         kCtrl,
         true,
         false,
         {.removeEntry = true, .pauseRequest = true}},
        {"INS used up", key_code::kIns, 0, true, false, {.removeEntry = true}},
        {"CAPS used up", key_code::kCaps, 0, true, false, {.removeEntry = true}},
        {"KANA used up", key_code::kKana, 0, true, false, {.removeEntry = true}},
        {"GRPH used up", key_code::kGrph, 0, true, false, {.removeEntry = true}},
        {"CTRL stays", key_code::kCtrl, 0, true, false, {}},
        {"SHIFT stays", key_code::kShift, 0, true, false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decideStoredKey(KeyEntry{0, c.keyCode}, c.shift, c.paused, c.network), c.expected)
            << c.name;
    }
}

class KeyboardTest : public ::testing::Test, public SimConsoleMachine {
  protected:
    void SetUp() override {
        console.initConsole(keyboard);
        console.clearScreen();
        keyboard.checkBreak();  // installs the handlers, as before the first statement
    }
    // Presses a key by its script name. A failed ASSERT returns from this helper only, so the
    // calling test goes on without the key.
    void press(std::string_view name) {
        const std::optional<platform::KeyPress> key = platform::keyPressByName(name);
        ASSERT_TRUE(key.has_value()) << name;
        bios.press(*key);
    }
    std::string poll() { return bytes(keyboard.pollKey()); }
};

TEST_F(KeyboardTest, PollTranslatesKeysThroughTheProgramsDefinitions) {
    struct Case {
        std::vector<const char*> keys;
        std::string expected;
    };
    // A key that yields nothing does not end the poll: with grph-esc and b waiting, one poll skips
    // the first and returns b, and a 00h byte is passed over likewise. Two entries that form a
    // pair, such as 82h and A0h, are taken by one poll.
    const Case cases[] = {
        {{}, ""},
        {{"up"}, std::string("\x00\x48", 2)},
        {{"down"}, std::string("\x00\x50", 2)},
        {{"left"}, std::string("\x00\x4B", 2)},
        {{"right"}, std::string("\x00\x4D", 2)},
        {{"esc"}, "\x1B"},
        {{"a"}, "a"},
        {{"A"}, "A"},
        {{"enter"}, "\r"},
        {{"ctrl-a"}, "\x01"},
        {{"f1"}, std::string("\x00\x3B", 2)},
        {{"f10"}, std::string("\x00\x44", 2)},
        {{"shift-f1"}, std::string("\x00\x54", 2)},
        {{"help"}, std::string("\x00\x4F", 2)},
        {{"home"}, std::string("\x00\x47", 2)},
        {{"shift-home"}, std::string("\x00\x47", 2)},
        {{"ctrl-up"}, ""},
        {{"grph-up"}, ""},
        {{"grph-esc"}, ""},
        {{"grph-tab"}, ""},
        {{"grph-enter"}, ""},
        {{"grph-bs"}, ""},
        {{"grph-esc", "b"}, "b"},
        {{"ctrl-down", "x"}, "x"},
        {{"x82", "xA0"}, "\x82\xA0"},
        {{"xFF", "xFF"}, "\xFF"},
        {{"x80", "x40"}, ""},
        {{"x00", "q"}, "q"},
    };
    for (const Case& c : cases) {
        for (const char* key : c.keys) press(key);
        std::string label;
        for (const char* key : c.keys) label += std::string(key) + " ";
        EXPECT_EQ(poll(), c.expected) << label;
        EXPECT_EQ(poll(), "") << label << "(nothing left)";
    }
}

TEST_F(KeyboardTest, KeysWaitInTheBufferOnePerPoll) {
    press("up");
    press("a");
    press("esc");
    EXPECT_EQ(poll(), std::string("\x00\x48", 2));
    EXPECT_EQ(poll(), "a");
    EXPECT_EQ(poll(), "\x1B");
    EXPECT_EQ(poll(), "");
}

TEST_F(KeyboardTest, CtrlCAndCtrlSNeverReachThePoll) {
    press("ctrl-c");
    press("ctrl-s");
    // Both keys left the buffer when they were pressed. The poll raises nothing for them; acting
    // on the requests is left to checkBreak.
    EXPECT_EQ(poll(), "");
    EXPECT_EQ(bios.bufferedEntries(), 0);
}

TEST_F(KeyboardTest, CtrlCBreaksWithTheMessage) {
    press("a");
    press("ctrl-c");
    try {
        keyboard.checkBreak();
        FAIL() << "no break";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.pendingError, kBreakMarker);
    }
    // A break prints its message, flushes the keyboard so that the a typed earlier is lost, and
    // ends with kBreakMarker, where a quiet end carries 0.
    EXPECT_EQ(dos.directOutput(), "*Break*");
    EXPECT_EQ(dos.keyboardFlushes(), 1);
    EXPECT_FALSE(bios.hasInput());
}

TEST_F(KeyboardTest, StopBreaksLikeCtrlC) {
    press("stop");
    EXPECT_THROW(keyboard.checkBreak(), ProgramEnd);
    EXPECT_EQ(dos.directOutput(), "*Break*");
}

TEST_F(KeyboardTest, NothingPostedReturnsAtOnce) {
    press("a");
    keyboard.checkBreak();
    // No tick passed, so checkBreak did not wait, and it left the a for the poll.
    EXPECT_EQ(tone.tickNumber(), 0u);
    EXPECT_EQ(poll(), "a");
}

TEST_F(KeyboardTest, CtrlSPausesUntilALetterWhichIsUsedUp) {
    // Each item is a tick and a key. The script must be attached before checkBreak, whose waiting
    // moves the clock that presses the keys; without a resuming key the pause would have no end.
    platform::SimKeyScript script(bios, "0:ctrl-s 40:shift 40:ins 90:b");
    script.attach(tone);
    keyboard.checkBreak();
    // SHIFT stays in the buffer, INS is used up, the letter resumes and is used up too.
    EXPECT_EQ(tone.tickNumber(), 90u);
    EXPECT_FALSE(keyboard.state().paused);
    EXPECT_EQ(bios.bufferedEntries(), 1);
}

TEST_F(KeyboardTest, CtrlSThenCtrlCGoesOnWithoutABreak) {
    platform::SimKeyScript script(bios, "0:ctrl-s 25:ctrl-c");
    script.attach(tone);
    EXPECT_NO_THROW(keyboard.checkBreak());
    EXPECT_EQ(tone.tickNumber(), 25u);
    EXPECT_EQ(dos.directOutput(), "");
    EXPECT_EQ(poll(), "");
}

TEST_F(KeyboardTest, CtrlSThenStopBreaks) {
    platform::SimKeyScript script(bios, "0:ctrl-s 12:stop");
    script.attach(tone);
    // Unlike CTRL+C, STOP breaks even during a pause, and the paused flag is cleared although the
    // call leaves by an exception.
    EXPECT_THROW(keyboard.checkBreak(), ProgramEnd);
    EXPECT_EQ(tone.tickNumber(), 12u);
    EXPECT_EQ(dos.directOutput(), "*Break*");
    EXPECT_FALSE(keyboard.state().paused);
}

TEST_F(KeyboardTest, FullBufferStillLetsCtrlCAndTheResumingKeyThrough) {
    // CTRL+S, then the buffer fills before the pause is taken: the pause must still end.
    press("ctrl-s");
    // The CTRL+S was removed when pressed, so these 16 presses fill the buffer. The a at tick 20
    // must still reach the handler, which ends the pause and removes it: the count stays at 16.
    for (int i = 0; i < 16; ++i) press("up");
    platform::SimKeyScript script(bios, "20:a");
    script.attach(tone);
    keyboard.checkBreak();
    EXPECT_EQ(tone.tickNumber(), 20u);
    EXPECT_EQ(bios.bufferedEntries(), 16);
    press("ctrl-c");
    EXPECT_THROW(keyboard.checkBreak(), ProgramEnd);
}

TEST_F(KeyboardTest, CtrlCopySwitchesThePrinterEcho) {
    press("ctrl-copy");
    // The key only posts a request; the echo switches when checkBreak takes it, so the call has to
    // come before the text is printed.
    keyboard.checkBreak();
    EXPECT_TRUE(console.state().printerEcho);
    EXPECT_EQ(poll(), "");  // COPY has no definition: it gives no byte
    print("ab");
    press("ctrl-copy");
    keyboard.checkBreak();
    print("cd");
    EXPECT_FALSE(console.state().printerEcho);
    EXPECT_EQ(dos.printerOutput(), "ab");
}

TEST_F(KeyboardTest, EndRequestFromAnotherThreadEndsQuietly) {
    std::thread signal([this] { keyboard.requestEnd(); });
    // Joining first makes sure that the request is posted before checkBreak looks for it.
    signal.join();
    try {
        keyboard.checkBreak();
        FAIL() << "no end";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.pendingError, 0);
    }
    EXPECT_EQ(dos.directOutput(), "");
}

TEST_F(KeyboardTest, KeysPressedOnAnotherThreadAreSeen) {
    // The host's input thread presses while the program polls and checks; the last key is
    // CTRL+C, which either breaks or resumes a pause.
    std::atomic<bool> inputDone{false};
    std::thread input([this, &inputDone] {
        for (int i = 0; i < 200; ++i) {
            bios.press(*platform::keyPressByName(i % 2 == 0 ? "up" : "ctrl-s"));
        }
        bios.press(*platform::keyPressByName("ctrl-c"));
        // Set after the last press, so a loop that sees it true and then finds the buffer empty
        // has missed no key.
        inputDone = true;
    });
    bool ended = false;
    int ups = 0;
    while (!ended && !(inputDone && !bios.hasInput())) {
        try {
            keyboard.checkBreak();
            const std::string key = poll();
            EXPECT_TRUE(key.empty() || key == std::string("\x00\x48", 2)) << key.size();
            ups += key.empty() ? 0 : 1;
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.pendingError, kBreakMarker);
            ended = true;
        }
    }
    input.join();
    if (!ended) {
        try {
            // The loop can stop with the CTRL+C request still posted, since such a key never stays
            // in the buffer. This last check, made once the input thread is finished, takes it up.
            keyboard.checkBreak();
        } catch (const ProgramEnd&) {
            ended = true;
        }
    }
    EXPECT_FALSE(keyboard.state().paused);
    // 100 of the presses are up, and a break ends the loop early and flushes what is waiting, so
    // only an upper limit holds.
    EXPECT_LE(ups, 100);
}

TEST(KeyboardSetUp, FunctionKeysAreInstalledAndGivenBack) {
    SimConsoleMachine m;
    const platform::FunctionKeyDefinitions user = m.bios.readFunctionKeys();
    EXPECT_NE(user, kProgramFunctionKeys);
    m.keyboard.setUp();
    EXPECT_EQ(m.bios.readFunctionKeys(), kProgramFunctionKeys);
    m.keyboard.giveBackHandlers();
    m.keyboard.giveBackFunctionKeys();
    EXPECT_EQ(m.bios.readFunctionKeys(), user);
    // With the system's handlers back, CTRL+C is an ordinary key again.
    m.bios.press(*platform::keyPressByName("ctrl-c"));
    EXPECT_EQ(m.bios.bufferedEntries(), 1);
}

TEST(KeyboardSetUp, StopIsHookedAtStartCtrlCOnlyFromTheFirstCheck) {
    SimConsoleMachine m;
    m.console.initConsole(m.keyboard);
    m.bios.press(*platform::keyPressByName("ctrl-c"));
    // No checkBreak has run yet, so CTRL+C is stored like an ordinary key and posts nothing. STOP
    // is already hooked, and the first checkBreak finds its request.
    EXPECT_EQ(m.bios.bufferedEntries(), 1);
    m.bios.press(*platform::keyPressByName("stop"));
    EXPECT_THROW(m.keyboard.checkBreak(), ProgramEnd);
}

TEST(KeyboardRedirected, EachPollTakesOneByteOrPairUntilTheEnd) {
    SimConsoleMachine m;
    // The length 6 keeps the 00h that would otherwise end the literal. Redirected bytes are not
    // translated as key prefixes: a single FFh comes back as it is and 00h counts as a key, while
    // a lead byte still takes the byte behind it.
    m.dos.redirectStandardInput(std::string("a\x1B\x82\xA0\xFF\x00", 6) + "\x82");
    m.console.initConsole(m.keyboard);
    const std::string expected[] = {"a", "\x1B", "\x82\xA0", "\xFF", std::string(1, '\0')};
    for (const std::string& key : expected) EXPECT_EQ(bytes(m.keyboard.pollKey()), key);
    // A lead byte with nothing behind it ends the program as the end of input does.
    try {
        m.keyboard.pollKey();
        FAIL() << "no end";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.pendingError, 0);
    }
}

TEST(KeyboardRedirected, EmptyInputEndsTheFirstPoll) {
    SimConsoleMachine m;
    m.dos.redirectStandardInput("");
    m.console.initConsole(m.keyboard);
    // Redirected input that has run out ends the program, where an empty keyboard buffer would
    // give an empty key.
    EXPECT_THROW(m.keyboard.pollKey(), ProgramEnd);
}

}  // namespace
}  // namespace rumo::testing
