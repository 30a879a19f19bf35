// The machine in a browser against a page of the tests' own (fake_page.h): what it plays, shows
// and logs equals the simulated machine's render of the same keys at the ticks the page machine
// pressed them; it keeps the worklet fed without running ahead of it; and it ends, stalls and
// reads its document as the host would.

#include "platform/browser/browser_machine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fake_page.h"
#include "music/tone_log.h"
#include "platform/browser/page_keys.h"
#include "platform/browser/save_render.h"
#include "platform/common/screen_dump.h"
#include "platform/sim/sim_machine.h"
#include "player/program.h"

namespace rumo::testing {
namespace {

using platform::PageKeyRecord;

struct Played {
    int exitCode = -1;
    std::string toneLog;
    std::string screen;
    std::vector<std::int16_t> samples;
    std::vector<platform::PressedKey> keys;
};

ProgramOptions optionsInto(Played& played, std::ostringstream& log, ToneLogWriter& writer) {
    (void)log;
    ProgramOptions options;
    options.toneLog = &writer;
    options.screenDump = [&played](const platform::TextMemory& memory, int lines) {
        played.screen = platform::screenDump(memory, lines);
    };
    return options;
}

// The document C:\SONG.TXT played on the page machine.
Played playOnPage(FakePage& page, platform::PageDocument& document,
                  platform::BrowserToneTiming timing = {}) {
    Played played;
    std::ostringstream log;
    ToneLogWriter writer(log);
    ProgramOptions options = optionsInto(played, log, writer);
    platform::BrowserMachine machine(
        page, document,
        {.commandTail = "SONG.TXT", .documentName = "SONG.TXT", .volume = 0.25, .timing = timing});
    options.playStatus = [&machine](const ByteString& name, int tempo) {
        machine.setPlayStatus(name.str(), tempo);
    };
    options.pauseStatus = [&machine](bool paused) { machine.setPaused(paused); };
    played.exitCode = machine.run([&](platform::Machine& on) { return runProgram(on, options); });
    played.toneLog = log.str();
    played.samples = page.written;
    played.keys = machine.pressedKeys();
    return played;
}

// The name a key script gives a record the tests type.
std::string scriptName(const PageKeyRecord& record) {
    if (record.kind == PageKeyRecord::Kind::Text) return record.text;
    if (record.text == "ArrowUp") return "up";
    if (record.text == "ArrowDown") return "down";
    if (record.text == "Escape") return "esc";
    if ((record.modifiers & platform::page_modifier::kCtrl) != 0) return "ctrl-" + record.text;
    return record.text;
}

// The same document rendered on the simulated machine, with the keys the page pressed at the
// ticks it pressed them.
Played renderOnSim(const std::string& document, const std::vector<platform::PressedKey>& keys) {
    platform::SimMachine sim;
    sim.files.setCurrentDrive('C');
    sim.files.setCurrentDirectory('C', "");
    sim.files.addFile("C:\\SONG.TXT", document);
    sim.system.setCommandTail("SONG.TXT");
    std::string script;
    for (const platform::PressedKey& key : keys) {
        script += std::to_string(key.tick) + ":" + scriptName(key.record) + " ";
    }
    if (!script.empty()) sim.setKeyScript(script);
    Played rendered;
    platform::SaveRender render(
        platform::kTimerClockHz2457600, 0.25, [&rendered](std::span<const std::int16_t> samples) {
            rendered.samples.insert(rendered.samples.end(), samples.begin(), samples.end());
        });
    sim.tone.setBeeperListener(&render);
    std::ostringstream log;
    ToneLogWriter writer(log);
    ProgramOptions options = optionsInto(rendered, log, writer);
    platform::Machine machine = sim.machine();
    rendered.exitCode = runProgram(machine, options);
    sim.tone.flushBeeperState();
    render.finish(sim.tone.tickNumber() + 1);
    rendered.toneLog = log.str();
    return rendered;
}

std::string lines(int count, const std::string& text) {
    std::string document;
    for (int i = 0; i < count; ++i) document += text + "\r\n";
    return document;
}

PageKeyRecord key(const char* name, std::uint8_t modifiers = 0) {
    return {.kind = PageKeyRecord::Kind::Key, .modifiers = modifiers, .text = name};
}

PageKeyRecord text(const char* utf8) {
    return {.kind = PageKeyRecord::Kind::Text, .modifiers = 0, .text = utf8};
}

TEST(BrowserMachine, PlaysWhatTheRenderPlaysWithTheSameKeysAtTheSameTicks) {
    // Kana and kanji (Shift-JIS) among the letters, so that every kind of note sounds.
    const std::string document =
        lines(6, "abc \x82\xA0\x82\xA2 \x93\xFA\x96\x7B ABC 0123") + "\x1A never played";
    struct Case {
        const char* name;
        std::vector<FakePage::TimedKey> keys;
    };
    const Case cases[] = {
        {"to the end", {}},
        {"ten Ups, then ESC",
         {{300, key("ArrowUp")},
          {300, key("ArrowUp")},
          {305, key("ArrowUp")},
          {310, key("ArrowUp")},
          {320, key("ArrowUp")},
          {321, key("ArrowUp")},
          {330, key("ArrowUp")},
          {340, key("ArrowUp")},
          {341, key("ArrowUp")},
          {350, key("ArrowUp")},
          {2000, key("Escape")}}},
        {"a pause and the key that ends it", {{500, key("s", 2)}, {1500, text("x")}}},
        {"a break and the key its prompt waits for", {{700, key("c", 2)}, {1800, text("q")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePage page;
        page.keys.assign(c.keys.begin(), c.keys.end());
        testing::BytesDocument bytes(document);
        const Played played = playOnPage(page, bytes);
        EXPECT_EQ(played.keys.size(), c.keys.size());
        const Played rendered = renderOnSim(document, played.keys);
        EXPECT_EQ(played.exitCode, rendered.exitCode);
        EXPECT_EQ(played.toneLog, rendered.toneLog);
        EXPECT_EQ(played.screen, rendered.screen);
        EXPECT_TRUE(played.samples == rendered.samples)
            << played.samples.size() << " samples against " << rendered.samples.size();
        EXPECT_TRUE(page.soundEnded);
        EXPECT_EQ(page.underrunFrames, 0u);
    }
}

TEST(BrowserMachine, TenUpsShowTempo170InTheTitle) {
    FakePage page;
    for (int i = 0; i < 10; ++i) page.keys.push_back({200, key("ArrowUp")});
    testing::BytesDocument bytes(lines(20, "abcdefgh"));
    playOnPage(page, bytes);
    EXPECT_NE(std::find(page.titles.begin(), page.titles.end(), "SONG.TXT - tempo 120 - rumo"),
              page.titles.end());
    EXPECT_NE(std::find(page.titles.begin(), page.titles.end(), "SONG.TXT - tempo 170 - rumo"),
              page.titles.end());
}

TEST(BrowserMachine, KeepsTheLeadAndWakesOncePerRefillNotPerTick) {
    FakePage page;
    testing::BytesDocument bytes(lines(10, "abcdefghij"));
    const platform::BrowserToneTiming timing{};
    const Played played = playOnPage(page, bytes, timing);
    const std::uint64_t tickFrames = 80;
    EXPECT_LE(page.mostAhead, timing.leadFrames + tickFrames);
    EXPECT_EQ(page.underrunFrames, 0u);
    // One wake for every refill's worth of sound, give or take the start and the end.
    const auto refills = static_cast<int>(played.samples.size() / timing.refillFrames);
    EXPECT_LE(page.waits, refills + refills / 20 + 10);
    EXPECT_GE(page.waits, refills - refills / 20 - 10);
    // The play took as long as its sound.
    EXPECT_NEAR(page.now, static_cast<double>(played.samples.size()) / 48, 100);
}

TEST(BrowserMachine, AKeyIsTakenAtTheNextTickHoweverFullTheRing) {
    FakePage page;
    page.keys.push_back({1000, key("Escape")});
    testing::BytesDocument bytes(lines(40, "abcdefghij"));
    const Played played = playOnPage(page, bytes);
    ASSERT_EQ(played.keys.size(), 1u);
    // The key came 1 s into the play: its tick is the next one the program ran, a lead of
    // sound ahead of what had been heard then.
    const double keyFrame = static_cast<double>(played.keys[0].tick) * 5115 / 64;
    EXPECT_NEAR(keyFrame, 1000 * 48 + platform::BrowserToneTiming{}.leadFrames, 200);
    EXPECT_EQ(played.exitCode, 0);
}

TEST(BrowserMachine, AnEndRequestEndsThePlayInOrderWithItsFadeAlsoWhileAKeyIsAwaited) {
    struct Case {
        const char* name;
        std::vector<FakePage::TimedKey> keys;
    };
    const Case cases[] = {
        {"while it plays", {}},
        {"while it is paused", {{300, key("s", 2)}}},
        {"while a break's prompt waits", {{300, key("c", 2)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePage page;
        page.keys.assign(c.keys.begin(), c.keys.end());
        page.endRequestAtMs = 800;
        testing::BytesDocument bytes(lines(40, "abcdefghij"));
        const Played played = playOnPage(page, bytes);
        EXPECT_EQ(played.exitCode, 0);
        EXPECT_NE(played.toneLog.rfind(" reset\n"), std::string::npos);
        EXPECT_LT(played.samples.size(), 48u * 1000 + 8192);
        // The sound ends in silence, faded.
        ASSERT_GT(played.samples.size(), 240u);
        EXPECT_EQ(played.samples.back(), 0);
        EXPECT_TRUE(page.soundEnded);
    }
}

TEST(BrowserMachine, AWorkletThatTakesNothingGivesWayToASilentClock) {
    FakePage page;
    page.workletPlays = false;
    const std::string document = lines(3, "abcdef");
    testing::BytesDocument bytes(document);
    const Played played = playOnPage(page, bytes);
    const Played rendered = renderOnSim(document, {});
    EXPECT_EQ(played.toneLog, rendered.toneLog);
    // Only the sound before the stall went to the ring; the play kept its pace without it.
    EXPECT_LE(played.samples.size(), platform::BrowserToneTiming{}.leadFrames + 80);
    EXPECT_NEAR(page.now, static_cast<double>(rendered.samples.size()) / 48, 2200);
    EXPECT_NE(page.titles.back().find(" - no sound - rumo"), std::string::npos)
        << page.titles.back();
}

TEST(BrowserMachine, AUtf8DocumentPlaysAsItsShiftJisTwin) {
    // "あいう 日本\n" in UTF-8 with a byte order mark and LF line ends, and in Shift-JIS with CR
    // LF.
    const std::string utf8 =
        "\xEF\xBB\xBF"
        "abc \xE3\x81\x82\xE3\x81\x84 \xE6\x97\xA5\xE6\x9C\xAC\n"
        "xyz\n";
    const std::string shiftJis = "abc \x82\xA0\x82\xA2 \x93\xFA\x96\x7B\r\nxyz\r\n";
    FakePage utf8Page;
    testing::BytesDocument utf8Bytes(utf8);
    const Played fromUtf8 = playOnPage(utf8Page, utf8Bytes);
    FakePage twinPage;
    testing::BytesDocument twinBytes(shiftJis);
    const Played fromTwin = playOnPage(twinPage, twinBytes);
    EXPECT_EQ(fromUtf8.toneLog, fromTwin.toneLog);
    EXPECT_EQ(fromUtf8.screen, fromTwin.screen);
    EXPECT_TRUE(fromUtf8.samples == fromTwin.samples);
}

TEST(BrowserMachine, ADocumentThatCannotBeReadIsReportedAsTheHostReportsIt) {
    FakePage page;
    // The report's prompt waits for a key.
    page.keys.push_back({3000, text("x")});
    testing::BytesDocument unreadable("abc", false);
    const Played played = playOnPage(page, unreadable);
    EXPECT_EQ(played.exitCode, 1);
    // The host refuses a file it may not read (error 75 reported by the program).
    EXPECT_NE(played.screen.find("ERR="), std::string::npos) << played.screen;
}

}  // namespace
}  // namespace rumo::testing
