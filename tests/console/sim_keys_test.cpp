/*
 * Checks the simulated machine's keyboard from key names to the bytes a program reads. A name
 * becomes a key press, a script of tick:key items becomes a list ordered by tick, and an attached
 * script puts its keys into the keyboard buffer as the simulated tone's clock reaches their ticks.
 * A waiting console read drives that same clock, so no real time is involved. The last tests press
 * keys directly to check the buffer's limit, the programmable keys' definitions and the calls made
 * to the installed handlers.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/common/key_presses.h"
#include "platform/common/keyboard_bios.h"
#include "platform/sim/sim_console.h"
#include "platform/sim/sim_key_script.h"
#include "platform/sim/sim_tone.h"

namespace rumo::platform {
namespace {

TEST(KeyNames, NamesGiveTheMachinesKeys) {
    struct Case {
        const char* name;
        KeyPress expected;
    };
    // Each case gives character, key code, shift bits and the stop flag. A capital and its shift-
    // form are the same press, and ctrl- turns a letter into its control code while keeping the
    // key code: 'c' is 0x63, so ctrl-c gives 0x03. Keys without a character carry 0, and an x name
    // carries a character but no key code.
    const Case cases[] = {
        {"a", {{'a', key_code::kA}, 0, false}},
        {"A", {{'A', key_code::kA}, shift_bit::kShift, false}},
        {"shift-a", {{'A', key_code::kA}, shift_bit::kShift, false}},
        {"1", {{'1', 0x01}, 0, false}},
        {"!", {{'!', 0x01}, shift_bit::kShift, false}},
        {"_", {{'_', 0x33}, shift_bit::kShift, false}},
        {":", {{':', 0x27}, 0, false}},
        {"-", {{'-', 0x0B}, 0, false}},
        {"up", {{0, key_code::kUp}, 0, false}},
        {"down", {{0, key_code::kDown}, 0, false}},
        {"left", {{0, key_code::kLeft}, 0, false}},
        {"right", {{0, key_code::kRight}, 0, false}},
        {"esc", {{0x1B, key_code::kEsc}, 0, false}},
        {"enter", {{0x0D, key_code::kReturn}, 0, false}},
        {"space", {{0x20, key_code::kSpace}, 0, false}},
        {"stop", {{0, key_code::kStop}, 0, true}},
        {"copy", {{0, key_code::kCopy}, 0, false}},
        {"ctrl-c", {{0x03, key_code::kC}, shift_bit::kCtrl, false}},
        {"ctrl-s", {{0x13, key_code::kS}, shift_bit::kCtrl, false}},
        {"ctrl-copy", {{0, key_code::kCopy}, shift_bit::kCtrl, false}},
        {"grph-ctrl-c", {{0x03, key_code::kC}, shift_bit::kCtrl | shift_bit::kGrph, false}},
        {"f1", {{0, key_code::kF1}, 0, false}},
        {"f10", {{0, 0x6B}, 0, false}},
        {"shift-f3", {{0, 0x64}, shift_bit::kShift, false}},
        {"x82", {{0x82, kNoKeyCode}, 0, false}},
        {"xfe", {{0xFE, kNoKeyCode}, 0, false}},
    };
    for (const Case& c : cases) {
        const std::optional<KeyPress> key = keyPressByName(c.name);
        ASSERT_TRUE(key.has_value()) << c.name;
        EXPECT_EQ(*key, c.expected) << c.name;
    }
    // Names are matched whole and in their exact case: x takes two hex digits, a modifier needs a
    // key after it, and the numbered keys end at f10.
    for (const char* bad : {"", "F1", "f11", "x8", "x8g", "ctrl-", "hyper-a", "enterr"}) {
        EXPECT_FALSE(keyPressByName(bad).has_value()) << bad;
    }
    // Every printable ASCII character must have a key that produces it, so plain text can be
    // typed.
    for (int c = 0x20; c <= 0x7E; ++c) {
        const auto key = keyPressForCharacter(static_cast<std::uint8_t>(c));
        ASSERT_TRUE(key.has_value()) << c;
        EXPECT_EQ(key->entry.character, c);
    }
}

TEST(KeyScript, ItemsAreParsedAndOrderedByTick) {
    // Blanks, commas and newlines all separate items. Items of the same tick keep their written
    // order: 0:up comes before 0:x41, although 30:esc and the two items of tick 10 stand between
    // or before them.
    const std::vector<ScriptedKey> keys = parseKeyScript(" 30:esc,0:up  10:a,10:b\n0:x41 ");
    ASSERT_EQ(keys.size(), 5u);
    const std::uint64_t ticks[] = {0, 0, 10, 10, 30};
    const std::uint8_t characters[] = {0, 0x41, 'a', 'b', 0x1B};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].tick, ticks[i]) << i;
        EXPECT_EQ(keys[i].key.entry.character, characters[i]) << i;
    }
    EXPECT_TRUE(parseKeyScript("").empty());
    // The first colon ends the tick, so the second one is the key itself.
    EXPECT_EQ(parseKeyScript("5::")[0].key.entry.character, ':');
}

TEST(KeyScript, BadItemsAreNamed) {
    // The last entry shows that one bad item rejects the whole script, even after a good one.
    for (const char* bad : {"up", "x:up", "5:", ":up", "-1:a", "5:nokey", "0:up 7:"}) {
        try {
            parseKeyScript(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find("key script item"), std::string::npos);
        }
    }
}

TEST(KeyScript, KeysArrivePressedAtTheirTicks) {
    KeyboardBios bios;
    SimTone tone;
    SimKeyScript script(bios, "0:a 3:b 3:c");
    script.attach(tone);
    EXPECT_EQ(bios.readByte(), 'a');  // in the buffer before anything runs
    EXPECT_FALSE(bios.hasInput());
    // Two ticks bring the clock to 2, one short of the next keys; the third delivers both keys of
    // tick 3 together, in script order.
    tone.waitForNextTick();
    tone.waitForNextTick();
    EXPECT_FALSE(bios.hasInput());
    tone.waitForNextTick();
    EXPECT_EQ(bios.readByte(), 'b');
    EXPECT_EQ(bios.readByte(), 'c');
    EXPECT_FALSE(script.keysLeft());
}

TEST(SimConsoleInput, WaitingReadAdvancesTheClockUntilTheKey) {
    KeyboardBios bios;
    SimTone tone;
    SimConsole console(bios, tone);
    SimKeyScript script(bios, "50:z");
    script.attach(tone);
    console.setKeyScript(&script);
    // A direct read returns at once with nothing, while the waiting read below runs the clock up
    // to the key's own tick and no further.
    EXPECT_EQ(console.readDirect(), std::nullopt);
    EXPECT_EQ(console.readWaiting(), 'z');
    EXPECT_EQ(tone.tickNumber(), 50u);
    // Nothing more to come: the wait gives up at once.
    EXPECT_EQ(console.readWaiting(), 0);
    EXPECT_EQ(tone.tickNumber(), 50u);
}

TEST(KeyboardBuffer, SixteenEntriesThenKeysAreDropped) {
    KeyboardBios bios;
    // The characters run from 'a' to 'q'; the seventeenth, 'q', is the one lost, and the older
    // keys stay untouched.
    for (int i = 0; i < 17; ++i) {
        bios.press({{static_cast<std::uint8_t>('a' + i), key_code::kA}, 0, false});
    }
    EXPECT_EQ(bios.bufferedEntries(), kKeyBufferEntries);
    std::string read;
    while (auto byte = bios.readByte()) read.push_back(static_cast<char>(*byte));
    EXPECT_EQ(read, "abcdefghijklmnop");
}

TEST(KeyboardBuffer, ProgrammableKeysGiveTheirDefinitionWithTheirShiftState) {
    KeyboardBios bios;
    FunctionKeyDefinitions definitions{};
    definitions[0] = 'd';  // F1
    definitions[1] = 'i';
    definitions[2] = 'r';
    // Function keys take 16 bytes each, the shifted ten after the plain ten, so SHIFT+F1 starts at
    // 160. The 6-byte entries follow at 320, which puts Up at 344.
    definitions[10 * 16] = 'S';       // SHIFT+F1
    definitions[320 + 4 * 6] = 0x0B;  // Up
    bios.writeFunctionKeys(definitions);
    bios.press(*keyPressByName("f1"));
    bios.press(*keyPressByName("f2"));  // empty: gives nothing
    bios.press(*keyPressByName("shift-f1"));
    bios.press(*keyPressByName("ctrl-up"));
    std::string read;
    std::string shifts;
    while (auto byte = bios.readByte()) {
        read.push_back(static_cast<char>(*byte));
        // The shift state belongs to the byte just read, so it must be taken before the next read.
        shifts.push_back(static_cast<char>('0' + bios.shiftState()));
    }
    EXPECT_EQ(read, "dirS\x0B");
    // The three bytes of F1 carry no shift, 'S' carries SHIFT, and Up keeps CTRL although its
    // definition is the plain one.
    EXPECT_EQ(shifts, std::string("0001") + static_cast<char>('0' + shift_bit::kCtrl));
}

TEST(KeyboardBuffer, HandlerSeesEachStoredKeyAndMayRemoveIt) {
    struct RemoveLetters : KeyboardHandler {
        int seen = 0;
        bool onKeyStored(KeyEntry entry, std::uint8_t) override {
            ++seen;
            // Returning true keeps the key out of the buffer, which is why only the digits are
            // read back below.
            return entry.character >= 'a' && entry.character <= 'z';
        }
    } handler;
    struct CountStops : StopHandler {
        int stops = 0;
        void onStopKey() override { ++stops; }
        void onEndRequest() override {}
    } stop;
    KeyboardBios bios;
    bios.setKeyboardHandler(&handler);
    bios.setStopHandler(&stop);
    for (const char* name : {"a", "1", "b", "stop", "2"}) bios.press(*keyPressByName(name));
    // Five keys are pressed but four are seen: stop goes to the stop handler alone and leaves no
    // entry in the buffer.
    EXPECT_EQ(handler.seen, 4);
    EXPECT_EQ(stop.stops, 1);
    EXPECT_EQ(bios.readByte(), '1');
    EXPECT_EQ(bios.readByte(), '2');
    EXPECT_EQ(bios.readByte(), std::nullopt);
    bios.press(*keyPressByName("a"));
    bios.flush();
    EXPECT_FALSE(bios.hasInput());
}

TEST(KeyboardBuffer, AnEndRequestReachesTheStopHandlerAndWaitsWhileNoneIsInstalled) {
    struct CountEnds : StopHandler {
        int ends = 0;
        void onStopKey() override {}
        void onEndRequest() override { ++ends; }
    } first, second;
    KeyboardBios bios;
    // A signal before the program hooked in: kept for the first handler, given once.
    bios.requestEnd();
    bios.setStopHandler(&first);
    EXPECT_EQ(first.ends, 1);
    // Installing a handler again must not repeat a request that was already delivered.
    bios.setStopHandler(&first);
    EXPECT_EQ(first.ends, 1);
    bios.requestEnd();
    EXPECT_EQ(first.ends, 2);
    // Between a handler given back and the next one, as at the end's console give-back.
    bios.setStopHandler(nullptr);
    bios.requestEnd();
    bios.requestEnd();
    EXPECT_EQ(first.ends, 2);
    bios.setStopHandler(&second);
    // Two requests made while no handler was installed are kept as one, and go only to the handler
    // installed next.
    EXPECT_EQ(second.ends, 1);
    EXPECT_EQ(first.ends, 2);
}

}  // namespace
}  // namespace rumo::platform
