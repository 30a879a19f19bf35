// The tone output with its tick on a thread of its own, as on the host, where the audio
// callback runs the tick. Run under the thread sanitizer, this checks the hand-over between
// the program's writes and the tick handler.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "music/music_player.h"
#include "music/tone_log.h"
#include "music/tone_output.h"
#include "music/tone_timing.h"
#include "music_fixture.h"
#include "platform/common/core_tone_hardware.h"

namespace rumo::test {
namespace {

class ThreadedTone final : public platform::CoreToneHardware {
  public:
    ThreadedTone() : CoreToneHardware(platform::kTimerClockHz2457600) {
        clock_ = std::thread([this] {
            while (!stopping_.load()) {
                started_.fetch_add(1);
                core_.runTick();
                finished_.fetch_add(1);
                finished_.notify_all();
                // Fast enough that the program writes while the tick reads, slow enough that a
                // loaded machine seldom keeps the program away until the queue runs dry.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    ~ThreadedTone() override {
        stopping_.store(true);
        clock_.join();
    }

    void waitForNextTick() override {
        const std::uint64_t seen = finished_.load();
        finished_.wait(seen);
    }
    std::uint64_t tickNumber() override { return started_.load(); }

  private:
    std::atomic<std::uint64_t> started_{0};
    std::atomic<std::uint64_t> finished_{0};
    std::atomic<bool> stopping_{false};
    std::thread clock_;
};

TEST(ThreadedTone, EveryNoteIsHeardInOrderWhileTheProgramWrites) {
    ThreadedTone hardware;
    CountingBreakChecker breakChecker;
    MusicSettings settings;
    LineSink sink;
    ToneLog log(sink);
    ToneOutput tone(hardware, breakChecker, settings);
    tone.setLog(&log);
    tone.startUp({3, 30}, SoundSetting::On);
    tone.resetAtStartUp();
    tone.drainLog();
    sink.lines.clear();
    VariableStore variables;
    MusicPlayer player(tone, settings, breakChecker, variables);

    // Sixty short notes: the queue fills, so the program writes while the tick reads.
    std::string music = "T255L64MS";
    for (int note = 0; note < 60; ++note) music += "CDEFGAB"[note % 7];
    player.playMusic(ByteString(std::string_view(music)));
    while (tone.outputRunning()) tone.waitForNextTick();
    tone.resetOutput();
    tone.drainLog();

    std::vector<std::string> kinds;
    std::uint64_t previousTick = 0;
    for (const std::string& line : sink.lines) {
        const std::uint64_t tick = std::stoull(line);
        EXPECT_GE(tick, previousTick) << line;
        previousTick = tick;
        kinds.push_back(line.substr(line.find(' ') + 1));
    }
    ASSERT_EQ(kinds.size(), 122u);
    for (int note = 0; note < 60; ++note) {
        const std::uint16_t divisor = static_cast<std::uint16_t>(
            2457600 / frequencyOf(4, std::array<std::uint8_t, 7>{0, 2, 4, 5, 7, 9, 11}[note % 7]));
        EXPECT_EQ(kinds[2 * note], "note 4 " + std::to_string(divisor)) << note;
        EXPECT_EQ(kinds[2 * note + 1], "gap 1 37") << note;
    }
    EXPECT_EQ(kinds[120], "stop");
    EXPECT_EQ(kinds[121], "reset");
}

// A clock that runs one tick per wait, except once: then the program is kept away for as long
// as a loaded host may keep it, and many ticks run before it is back.
class StallingTone final : public platform::CoreToneHardware {
  public:
    StallingTone() : CoreToneHardware(platform::kTimerClockHz2457600) {}

    void waitForNextTick() override {
        const std::uint64_t ticks = ++waits_ == stallAtWait ? stallTicks : 1;
        for (std::uint64_t i = 0; i < ticks; ++i) {
            ++tick_;
            core_.runTick();
        }
    }
    std::uint64_t tickNumber() override { return tick_; }

    std::uint64_t stallAtWait = 0;
    std::uint64_t stallTicks = 0;

  private:
    std::uint64_t waits_ = 0;
    std::uint64_t tick_ = 0;
};

TEST(StalledProgram, KeptAwayUntilTheQueueRanDryItStillPlaysEveryNote) {
    StallingTone hardware;
    // The program comes back long after the queue it filled has played out.
    hardware.stallAtWait = 5;
    hardware.stallTicks = 5000;
    CountingBreakChecker breakChecker;
    MusicSettings settings;
    LineSink sink;
    ToneLog log(sink);
    ToneOutput tone(hardware, breakChecker, settings);
    tone.setLog(&log);
    tone.startUp({3, 30}, SoundSetting::On);
    tone.resetAtStartUp();
    tone.drainLog();
    sink.lines.clear();
    VariableStore variables;
    MusicPlayer player(tone, settings, breakChecker, variables);

    std::string music = "T255L64MS";
    for (int note = 0; note < 60; ++note) music += "CDEFGAB"[note % 7];
    // Before the mend the output stayed stopped with a full queue: every wait found no room,
    // and the break checker's limit ended the call.
    ASSERT_NO_THROW(player.playMusic(ByteString(std::string_view(music))));
    while (tone.outputRunning()) tone.waitForNextTick();
    tone.drainLog();

    int notes = 0;
    for (const std::string& line : sink.lines) {
        if (line.find(" note ") != std::string::npos) ++notes;
    }
    EXPECT_EQ(notes, 60);
}

}  // namespace
}  // namespace rumo::test
