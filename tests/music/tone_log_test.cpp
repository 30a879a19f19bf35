/*
 * Checks the tone log from the text of a single event up to its place in a played sequence. Events
 * pushed into the log's ring reach the sink when it is drained, so the tests drain before they
 * look at the lines. The writers are sinks too and are driven directly, without a ring in between.
 */
#include "music/tone_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "music_fixture.h"

namespace rumo::test {
namespace {

TEST(ToneLog, LineFormats) {
    struct Case {
        ToneEvent event;
        const char* line;
    };
    const Case cases[] = {
        {{ToneEventKind::Note, 1, 64, 37809}, "1 note 64 37809"},
        {{ToneEventKind::Gap, 65, 9, 37}, "65 gap 9 37"},
        {{ToneEventKind::Stop, 74}, "74 stop"},
        {{ToneEventKind::Reset, 0}, "0 reset"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatToneEvent(c.event), c.line);
}

TEST(ToneLog, WriterFormatsLinesIntoStreamsAndFiles) {
    std::ostringstream stream;
    ToneLogWriter streamWriter(stream);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ToneLogWriter fileWriter(file);
    for (ToneEventSink* writer :
         {static_cast<ToneEventSink*>(&streamWriter), static_cast<ToneEventSink*>(&fileWriter)}) {
        writer->onToneEvent({ToneEventKind::Gap, 7, 3, 30});
        writer->onToneEvent({ToneEventKind::Stop, 10});
    }
    EXPECT_EQ(stream.str(), "7 gap 3 30\n10 stop\n");
    // Going back to the start also permits reading, since a C stream needs a flush or a
    // repositioning between output and input.
    std::rewind(file);
    char buffer[64] = {};
    const std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(buffer, read), "7 gap 3 30\n10 stop\n");
}

TEST(ToneLog, AFullRingDropsAndCountsNewEventsAndKeepsOrder) {
    LineSink sink;
    ToneLog log(sink);
    // Ticks 0 to kCapacity - 1 fill the ring, and the three pushes after them are dropped. The
    // oldest events survive, not the newest.
    for (std::uint64_t tick = 0; tick < ToneLog::kCapacity + 3; ++tick) {
        log.push({ToneEventKind::Stop, tick});
    }
    EXPECT_EQ(log.droppedEvents(), 3u);
    log.drain();
    ASSERT_EQ(sink.lines.size(), ToneLog::kCapacity);
    EXPECT_EQ(sink.lines.front(), "0 stop");
    EXPECT_EQ(sink.lines.back(), std::to_string(ToneLog::kCapacity - 1) + " stop");
    // Room again after the drain, and the ring wraps.
    log.push({ToneEventKind::Reset, 9});
    log.drain();
    EXPECT_EQ(sink.lines.back(), "9 reset");
}

TEST(ToneLog, ResetKeepsItsPlaceAmongTickEvents) {
    MusicRig rig;
    // A rest of 2 units lasts 3 ticks and has no gap. The reset cuts the first one off after tick
    // 1, so the second loads on tick 2 and stops at 2 + 3 = 5.
    rig.tone.soundNote(0, 2);
    rig.tone.startOutput();
    rig.tone.waitForNextTick();
    rig.tone.resetOutput();
    rig.tone.soundNote(0, 2);
    rig.tone.startOutput();
    EXPECT_EQ(rig.playOut(),
              (std::vector<std::string>{"1 note 3 37", "1 reset", "2 note 3 37", "5 stop"}));
}

}  // namespace
}  // namespace rumo::test
