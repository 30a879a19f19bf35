#include "platform/sim/sim_tone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rumo::platform {
namespace {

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
    tone.flushBeeperState();
    tone.flushBeeperState();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"2 on 500", "4 off 500"}));
    EXPECT_EQ(tone.tickNumber(), 3u);
}

}  // namespace
}  // namespace rumo::platform
