/*
 * Drives the simulated tone with recording fakes and compares the order and tick numbers of what
 * they saw. The tests install a listener, a script or key source, and a tick handler, then advance
 * time by waiting. Within a tick the script comes first, then the handler, then the report, so a
 * divisor loaded by the handler is in that same tick's report. The last test runs one schedule
 * both stepped and jumped and expects the same events from both.
 */
#include "platform/sim/sim_tone.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rumo::platform {
namespace {

// Listener and handler append to the same list, which is what lets a test check their order within
// a tick. A handler call also loads a divisor once tone is set; since the field is incremented
// first, the first load is 101.
struct Recorder : BeeperListener, TickHandler {
    void onBeeperState(std::uint64_t tick, BeeperState state) override {
        events.push_back(std::to_string(tick) + (state.gate ? " on " : " off ") +
                         std::to_string(state.divisor));
    }
    void onTimerTick() override {
        events.push_back("tick");
        if (tone != nullptr) tone->loadBeeperDivisor(++divisor);
    }
    std::vector<std::string> events;
    SimTone* tone = nullptr;
    std::uint16_t divisor = 100;
};

TEST(SimTone, EachTickRunsTheScriptThenTheHandlerThenReports) {
    SimTone tone;
    Recorder recorder;
    recorder.tone = &tone;
    tone.setBeeperListener(&recorder);
    tone.setBeforeTick([&recorder](std::uint64_t tick) {
        recorder.events.push_back("keys " + std::to_string(tick));
    });
    tone.setTickHandler(&recorder);
    tone.setBeeperGate(true);
    EXPECT_TRUE(recorder.events.empty()) << "changes between ticks wait for the next tick";
    tone.waitForNextTick();
    tone.waitForNextTick();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"keys 1", "tick", "1 on 101", "keys 2",
                                                         "tick", "2 on 102"}));
    EXPECT_EQ(tone.tickNumber(), 2u);
}

TEST(SimTone, ReportsOnlyChangesAndFlushesTheLastOne) {
    SimTone tone(kTimerClockHz1996800);
    EXPECT_EQ(tone.timerClockHz(), kTimerClockHz1996800);
    Recorder recorder;
    tone.setBeeperListener(&recorder);
    tone.waitForNextTick();  // silent, as the listener assumes at the start
    tone.setBeeperGate(true);
    tone.loadBeeperDivisor(500);
    tone.waitForNextTick();
    tone.waitForNextTick();
    tone.setBeeperGate(false);
    // Three ticks have run, so the pending gate change is reported under tick 4, the tick that
    // would have shown it. The second flush finds nothing new and adds no event.
    tone.flushBeeperState();
    tone.flushBeeperState();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"2 on 500", "4 off 500"}));
    EXPECT_EQ(tone.tickNumber(), 3u);
}

// Loads a new divisor every ten ticks and only counts down in between, as the tone output's
// handler does while an entry sounds.
struct Countdown : TickHandler {
    explicit Countdown(SimTone& t) : tone(t) {}
    void onTimerTick() override {
        ++ran;
        // With left at 10 after a load, nine calls return here and the tenth brings left to 0 and
        // loads again. Loads therefore fall on ticks 1, 11, 21 and so on.
        if (left > 0 && --left > 0) return;
        left = 10;
        tone.loadBeeperDivisor(++divisor);
    }
    // Ticks that can be skipped before the next load: 9 straight after a load, when left is 10.
    // Skipping all 9 leaves left at 1, so the next real tick loads. The count passed to
    // skipQuietTicks must not exceed this, or the unsigned left would wrap.
    std::uint32_t quietTicks() const override { return left > 1 ? left - 1 : 0; }
    void skipQuietTicks(std::uint32_t count) override { left -= count; }
    SimTone& tone;
    std::uint32_t left = 0;
    std::uint16_t divisor = 100;
    int ran = 0;
};

struct KeysAt : TickKeySource {
    bool pressKeysDue(std::uint64_t tick) override {
        bool pressed = false;
        // Takes all keys due by this tick at once. The ticks must be in ascending order, as the
        // scan stops at the first later one.
        while (next < ticks.size() && ticks[next] <= tick) {
            ++next;
            pressed = true;
        }
        return pressed;
    }
    std::optional<std::uint64_t> nextKeyTick() const override {
        if (next == ticks.size()) return std::nullopt;
        return ticks[next];
    }
    std::vector<std::uint64_t> ticks;
    std::size_t next = 0;
};

TEST(SimTone, AWaitRunsOnlyTheTicksAtWhichSomethingHappensAndEndsAtAKey) {
    struct Run {
        std::vector<std::string> events;
        std::vector<std::uint64_t> returnedAt;
        int ticksRun = 0;
    };
    const auto run = [](bool stepping) {
        SimTone tone;
        tone.setStepping(stepping);
        Recorder recorder;
        Countdown handler(tone);
        KeysAt keys;
        keys.ticks = {23};
        tone.setBeeperListener(&recorder);
        tone.setKeySource(&keys);
        tone.setTickHandler(&handler);
        tone.setBeeperGate(true);
        Run result;
        for (std::uint64_t until : {35u, 35u, 90u}) {
            // A key can end a wait early: the jumped run returns at 23 and must wait again to
            // reach 35. The repeated 35 is already reached, so it causes no wait.
            while (tone.tickNumber() < until) {
                tone.waitUntilTick(until);
                if (!stepping) result.returnedAt.push_back(tone.tickNumber());
            }
        }
        tone.setTickHandler(nullptr);
        tone.waitUntilTick(1000);  // nothing installed: straight to the tick
        result.returnedAt.push_back(tone.tickNumber());
        result.events = recorder.events;
        result.ticksRun = handler.ran;
        return result;
    };
    const Run stepped = run(true);
    const Run jumped = run(false);
    EXPECT_EQ(jumped.events, stepped.events);
    EXPECT_EQ(jumped.events.front(), "1 on 101");
    EXPECT_EQ(jumped.events.back(), "81 on 109");
    // The handler is removed at tick 90, so the run on to 1000 adds nothing to this count.
    EXPECT_EQ(stepped.ticksRun, 90);
    // The ticks that load a divisor, the last one of each wait, the key's tick.
    EXPECT_LT(jumped.ticksRun, 20);
    EXPECT_EQ(jumped.returnedAt, (std::vector<std::uint64_t>{23, 35, 90, 1000}));
}

}  // namespace
}  // namespace rumo::platform
