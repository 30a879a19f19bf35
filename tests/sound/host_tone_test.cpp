// The host's clock: the live stream against an offline render, the silent clock when no
// device opens, and the change to it when the device goes away in mid-play.
#include "platform/host/audio/host_tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "scripted_tones.h"

namespace rumo {
namespace {

using platform::HostSoundMode;
using platform::HostTone;

constexpr std::uint32_t kClock = platform::kTimerClockHz2457600;

// Counts the ticks it sees, to show that none is lost or run twice.
class TickCounter : public platform::TickHandler {
  public:
    void onTimerTick() override { count.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<std::uint64_t> count{0};
};

void waitForTick(HostTone& tone, std::uint64_t tick) {
    while (tone.tickNumber() < tick) tone.waitForNextTick();
}

TEST(HostTone, LiveStreamMatchesTheOfflineRender) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("rumo-disk-" + std::to_string(getpid()) + ".raw"))
                                 .string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    const auto steps = test::scaleMelody(kClock);
    const std::uint64_t lastTick = steps.back().tick + 30;
    {
        HostTone tone(kClock, HostSoundMode::Device);
        test::ScriptedTones<HostTone> handler(tone, steps);
        tone.setTickHandler(&handler);
        tone.start();
        waitForTick(tone, lastTick + 100);
        tone.stop();
        EXPECT_FALSE(tone.fellBackToSilentClock());
    }
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    std::filesystem::remove(path);

    const platform::SynthConfig config{HostTone::kSampleRateHz, kClock, HostTone::kLeadInFrames};
    const std::size_t frames = platform::SquareSynth(config).tickStartFrame(lastTick);
    const auto offline = test::renderSteps(steps, config, frames);
    // While the device is opened paused, the driver writes whole buffers of silence of its
    // own before the first callback; on a loaded machine there can be a few. Skip them.
    auto firstSound = [](const std::int16_t* samples, std::size_t count) {
        std::size_t i = 0;
        while (i < count && samples[i] == 0) ++i;
        return i;
    };
    const std::size_t recorded = bytes.size() / 2;
    std::vector<std::int16_t> all(recorded);
    std::memcpy(all.data(), bytes.data(), recorded * 2);
    const std::size_t liveStart = firstSound(all.data(), recorded);
    const std::size_t offlineStart = firstSound(offline.data(), frames);
    ASSERT_GE(liveStart, offlineStart);
    const std::size_t driverSilence = liveStart - offlineStart;
    EXPECT_EQ(driverSilence % HostTone::kBufferFrames, 0u) << "silence before the stream";
    ASSERT_GE(recorded, driverSilence + frames);
    std::vector<std::int16_t> live(
        all.begin() + static_cast<std::ptrdiff_t>(driverSilence),
        all.begin() + static_cast<std::ptrdiff_t>(driverSilence + frames));
    for (std::size_t i = 0; i < HostTone::kLeadInFrames; ++i) ASSERT_EQ(live[i], 0) << i;
    std::size_t firstDifference = 0;
    while (firstDifference < frames && live[firstDifference] == offline[firstDifference]) {
        ++firstDifference;
    }
    EXPECT_EQ(firstDifference, frames) << "first differing frame";
}

TEST(HostTone, SilentClockKeepsPaceAndSaysWhy) {
    struct Case {
        const char* name;
        HostSoundMode mode;
        bool fellBack;
    };
    const Case cases[] = {
        {"no device opens", HostSoundMode::Device, true},
        {"silent clock asked for", HostSoundMode::Silent, false},
        {"no tone output", HostSoundMode::Off, false},
    };
    setenv("SDL_AUDIODRIVER", "nonexistent", 1);
    for (const Case& c : cases) {
        HostTone tone(kClock, c.mode);
        TickCounter counter;
        tone.setTickHandler(&counter);
        const auto begin = std::chrono::steady_clock::now();
        tone.start();
        waitForTick(tone, 120);  // 120 ticks are 199.8 ms
        const auto elapsed = std::chrono::steady_clock::now() - begin;
        tone.stop();
        EXPECT_GE(elapsed, std::chrono::microseconds(199'800)) << c.name;
        EXPECT_LT(elapsed, std::chrono::seconds(3)) << c.name;
        EXPECT_EQ(counter.count.load(), tone.tickNumber()) << c.name;
        EXPECT_EQ(tone.fellBackToSilentClock(), c.fellBack) << c.name;
    }
}

// A device that pulls a few buffers quickly and then goes away: with a removal SDL reports,
// or by falling quiet.
class VanishingSink : public platform::AudioSink {
  public:
    VanishingSink(int buffers, bool reportsLoss) : buffers_(buffers), reportsLoss_(reportsLoss) {}
    ~VanishingSink() override { stop(); }

    bool start(platform::AudioSource& source, std::uint32_t, std::uint32_t frames) override {
        thread_ = std::thread([this, &source, frames] {
            std::vector<std::int16_t> buffer(frames);
            for (int i = 0; i < buffers_; ++i) source.renderAudio(buffer);
            gone_.store(true);
        });
        return true;
    }
    bool lost() override { return reportsLoss_ && gone_.load(); }
    void stop() override {
        if (thread_.joinable()) thread_.join();
    }

  private:
    int buffers_;
    bool reportsLoss_;
    std::atomic<bool> gone_{false};
    std::thread thread_;
};

TEST(HostTone, DeviceThatGoesAwayHandsOverWithoutLosingTicks) {
    for (bool reportsLoss : {true, false}) {
        // 50 buffers of 1024 frames: 640 ticks, lead-in included.
        HostTone tone(kClock, HostSoundMode::Device,
                      std::make_unique<VanishingSink>(50, reportsLoss));
        TickCounter counter;
        tone.setTickHandler(&counter);
        tone.start();
        waitForTick(tone, 900);
        tone.stop();
        EXPECT_TRUE(tone.fellBackToSilentClock()) << reportsLoss;
        EXPECT_EQ(counter.count.load(), tone.tickNumber()) << reportsLoss;
        EXPECT_GE(tone.tickNumber(), 900u) << reportsLoss;
    }
}

// A device whose buffers the test pulls itself, so that it knows which ticks the device has
// taken and which the program has only run ahead.
class ManualSink : public platform::AudioSink {
  public:
    bool start(platform::AudioSource& source, std::uint32_t, std::uint32_t) override {
        source_ = &source;
        return true;
    }
    bool lost() override { return false; }
    void stop() override { source_ = nullptr; }
    std::vector<std::int16_t> pull() {
        std::vector<std::int16_t> buffer(HostTone::kBufferFrames);
        source_->renderAudio(buffer);
        return buffer;
    }

  private:
    platform::AudioSource* source_ = nullptr;
};

TEST(HostTone, ProgramLateToItsWaitsTakesTheTicksItMissedOneWaitAtATime) {
    // The device has not pulled, so it needs none of the ticks yet; the program comes to its
    // first wait when dozens are due, as after a slow line. Each wait takes the next tick
    // only, so the program reacts after every tick as it would have on time.
    auto owned = std::make_unique<ManualSink>();
    HostTone tone(kClock, HostSoundMode::Device, std::move(owned));
    // Ready from the start (its tick handler is in), then slow to come to its waits.
    TickCounter counter;
    tone.setTickHandler(&counter);
    tone.start();
    const auto leadIn =
        std::chrono::milliseconds(1000 * HostTone::kLeadInFrames / HostTone::kSampleRateHz);
    std::this_thread::sleep_for(leadIn + std::chrono::milliseconds(60));
    for (std::uint64_t tick = 1; tick <= 20; ++tick) {
        tone.waitForNextTick();
        ASSERT_EQ(tone.tickNumber(), tick);
    }
    // A wait for a later tick takes the due ticks up to it at once, and no further.
    tone.waitUntilTick(30);
    EXPECT_EQ(tone.tickNumber(), 30u);
    tone.stop();
}

TEST(HostTone, TheClockHoldsTickZeroUntilTheProgramIsReady) {
    // A program whose start-up is slow (a loaded machine, a large directory) is not ticked
    // through it: its first tick comes when it first waits or starts its tone output, as on
    // the simulated machine. On the device the lead-in plays, then silence until then.
    auto owned = std::make_unique<ManualSink>();
    ManualSink& sink = *owned;
    HostTone device(kClock, HostSoundMode::Device, std::move(owned));
    device.start();
    for (int i = 0; i < 10; ++i) {
        const std::vector<std::int16_t> held = sink.pull();
        ASSERT_EQ(std::count(held.begin(), held.end(), std::int16_t{0}),
                  static_cast<std::ptrdiff_t>(held.size()))
            << "buffer " << i;
    }
    EXPECT_EQ(device.tickNumber(), 0u);
    const std::vector<test::ToneStep> steps = {
        {1, true, static_cast<std::uint16_t>(kClock / 1047)}};
    test::ScriptedTones<HostTone> handler(device, steps);
    device.setTickHandler(&handler);
    std::vector<std::int16_t> played;
    for (int i = 0; i < 4; ++i) {
        const std::vector<std::int16_t> buffer = sink.pull();
        played.insert(played.end(), buffer.begin(), buffer.end());
    }
    device.stop();
    // The stream goes on from tick 1's frame, sample for sample as a render of it.
    const platform::SynthConfig config{HostTone::kSampleRateHz, kClock, HostTone::kLeadInFrames};
    const std::uint64_t firstTickFrame = platform::SquareSynth(config).tickStartFrame(1);
    const auto offline = test::renderSteps(steps, config, firstTickFrame + played.size());
    for (std::size_t i = 0; i < played.size(); ++i) {
        ASSERT_EQ(played[i], offline[firstTickFrame + i]) << "frame " << i << " after the hold";
    }

    HostTone silent(kClock, HostSoundMode::Silent);
    silent.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(silent.tickNumber(), 0u);
    const auto ready = std::chrono::steady_clock::now();
    waitForTick(silent, 30);
    // From the first wait on at the clock's pace: the ticks of the start-up are not run in a
    // rush afterwards either.
    EXPECT_GE(std::chrono::steady_clock::now() - ready, std::chrono::microseconds(29 * 1665));
    silent.stop();
}

TEST(HostTone, ProgramsCutOffFadesTheTicksRunAheadButAToneThatEndedItselfPlaysOut) {
    // The program turns the gate off between ticks, as the end's reset does, a few ticks
    // after the device's last buffer: those ticks ran ahead of the device. The cut tone fades
    // out from the device's next tick as the end of a stream does.
    struct Case {
        const char* name;
        bool handlerEndsTheTone;  // at the tick before the program's gate-off
        bool heardToItsEnd;
    };
    const Case cases[] = {
        {"the program cuts a sounding tone", false, false},
        {"the tick handler ended the tone", true, true},
    };
    constexpr std::size_t kBuffersBefore = 10;
    const platform::SynthConfig config{HostTone::kSampleRateHz, kClock, HostTone::kLeadInFrames};
    const platform::SquareSynth schedule(config);
    const std::uint64_t pulledFrames = kBuffersBefore * HostTone::kBufferFrames;
    std::uint64_t endTick = 1;
    while (schedule.tickStartFrame(endTick) < pulledFrames + HostTone::kBufferFrames / 2) ++endTick;
    for (const Case& c : cases) {
        auto owned = std::make_unique<ManualSink>();
        ManualSink& sink = *owned;
        HostTone tone(kClock, HostSoundMode::Device, std::move(owned));
        std::vector<test::ToneStep> steps = {{1, true, static_cast<std::uint16_t>(kClock / 1047)}};
        if (c.handlerEndsTheTone) steps.push_back({endTick, false, 0});
        test::ScriptedTones<HostTone> handler(tone, steps);
        tone.setTickHandler(&handler);
        tone.start();
        for (std::size_t i = 0; i < kBuffersBefore; ++i) sink.pull();
        tone.waitUntilTick(endTick);
        ASSERT_GE(tone.tickNumber(), endTick) << c.name;
        tone.holdTicks();
        tone.setBeeperGate(false);
        tone.setTickHandler(nullptr);
        tone.releaseTicks();
        const std::vector<std::int16_t> next = sink.pull();
        tone.stop();

        // The frames up to the first tick of the buffer keep the tone either way; after that
        // the tone sounds up to the end tick only where it was not cut.
        const auto loud = [&](std::uint64_t from, std::uint64_t to) {
            std::size_t count = 0;
            for (std::uint64_t f = from; f < to; ++f) {
                if (std::abs(next[f - pulledFrames]) > 1000) ++count;
            }
            return count;
        };
        std::uint64_t firstTick = 1;
        while (schedule.tickStartFrame(firstTick) < pulledFrames) ++firstTick;
        const std::uint64_t cutFrame = schedule.tickStartFrame(firstTick);
        const std::uint64_t endFrame = schedule.tickStartFrame(endTick);
        const std::uint64_t settled = 64;  // the band-limited edge and the DC blocker settle
        EXPECT_GT(loud(pulledFrames, cutFrame), 0u) << c.name;
        if (c.heardToItsEnd) {
            EXPECT_GT(loud(endFrame - 100, endFrame), 40u) << c.name;
        } else {
            EXPECT_EQ(loud(cutFrame + platform::SquareSynth::kFadeFrames + settled, endFrame), 0u)
                << c.name;
            // Sample for sample: the tone as it would have gone on, under the end's fade, then
            // exact silence (no step of the AC coupling's offset either).
            std::vector<std::int16_t> expected =
                test::renderSteps(steps, config, pulledFrames + HostTone::kBufferFrames);
            platform::StreamFade fade;
            fade.fadeFrom(cutFrame);
            fade.apply(expected, 0);
            for (std::uint64_t f = pulledFrames; f < pulledFrames + HostTone::kBufferFrames; ++f) {
                ASSERT_EQ(next[f - pulledFrames], expected[f]) << c.name << ", frame " << f;
            }
        }
        EXPECT_EQ(loud(endFrame + settled, pulledFrames + HostTone::kBufferFrames), 0u) << c.name;
    }
}

// A device pulled by the test as fast as it likes, recording every frame, until it closes.
class RecordingSink : public platform::AudioSink {
  public:
    bool start(platform::AudioSource& source, std::uint32_t, std::uint32_t) override {
        source_ = &source;
        return true;
    }
    bool lost() override { return false; }
    void stop() override {
        std::lock_guard lock(mutex_);
        source_ = nullptr;
    }
    // False once the device has closed.
    bool pull() {
        std::lock_guard lock(mutex_);
        if (source_ == nullptr) return false;
        std::vector<std::int16_t> buffer(HostTone::kBufferFrames);
        source_->renderAudio(buffer);
        recorded.insert(recorded.end(), buffer.begin(), buffer.end());
        return true;
    }
    std::vector<std::int16_t> recorded;

  private:
    std::mutex mutex_;
    platform::AudioSource* source_ = nullptr;
};

TEST(HostTone, StreamEndsInSilenceWithoutAStep) {
    // A tone that still sounds when the program ends, and one the program cut off between
    // ticks (the AC coupling leaves an offset after it): either way the output fades to
    // exact silence and holds it for longer than any output queues before it closes.
    for (const bool cutOff : {false, true}) {
        auto owned = std::make_unique<RecordingSink>();
        RecordingSink& sink = *owned;
        HostTone tone(kClock, HostSoundMode::Device, std::move(owned));
        const std::vector<test::ToneStep> steps = {
            {1, true, static_cast<std::uint16_t>(kClock / 262)}};
        test::ScriptedTones<HostTone> handler(tone, steps);
        tone.setTickHandler(&handler);
        tone.start();
        for (int i = 0; i < 10; ++i) sink.pull();
        waitForTick(tone, tone.tickNumber() + 5);
        if (cutOff) {
            tone.holdTicks();
            tone.setBeeperGate(false);
            tone.setTickHandler(nullptr);
            tone.releaseTicks();
        }
        std::thread stopper([&] { tone.stop(); });
        while (sink.pull()) {
        }
        stopper.join();

        const std::vector<std::int16_t>& out = sink.recorded;
        std::size_t lastSound = out.size();
        while (lastSound > 0 && out[lastSound - 1] == 0) --lastSound;
        ASSERT_GT(lastSound, 10 * HostTone::kBufferFrames) << cutOff;
        EXPECT_GE(out.size() - lastSound, 3 * HostTone::kBufferFrames) << cutOff;
        // The last frames before the silence are the fade's tail: a step of one unit at most.
        EXPECT_LE(std::abs(out[lastSound - 1]), 1) << cutOff;
        int largest = 0;
        for (std::size_t i = lastSound - 16; i < lastSound; ++i)
            largest = std::max(largest, std::abs(int{out[i]}));
        EXPECT_LT(largest, 300) << cutOff;
    }
}

TEST(HostTone, APausedClockRunsNoTickAndFeedsTheDeviceSilenceUntilResumed) {
    auto owned = std::make_unique<ManualSink>();
    ManualSink& sink = *owned;
    HostTone tone(kClock, HostSoundMode::Device, std::move(owned));
    const std::vector<test::ToneStep> steps = {
        {1, true, static_cast<std::uint16_t>(kClock / 1047)}};
    test::ScriptedTones<HostTone> handler(tone, steps);
    tone.setTickHandler(&handler);
    const auto loud = [](const std::vector<std::int16_t>& buffer) {
        return std::count_if(buffer.begin(), buffer.end(),
                             [](std::int16_t sample) { return std::abs(sample) > 1000; });
    };
    tone.start();
    for (int i = 0; i < 10; ++i) sink.pull();
    ASSERT_GT(loud(sink.pull()), 0) << "the tone does not sound before the pause";

    tone.pause();
    const std::uint64_t ticks = tone.tickNumber();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(loud(sink.pull()), 0) << "buffer " << i << " while paused";
        tone.waitForNextTick();  // the program's wait runs no tick either
    }
    EXPECT_EQ(tone.tickNumber(), ticks);

    // The device is quiet while paused, yet it is not taken for gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    tone.resume();
    EXPECT_GT(loud(sink.pull()), 0) << "the tone does not go on after the pause";
    tone.waitUntilTick(ticks + 1);
    EXPECT_GT(tone.tickNumber(), ticks);
    tone.stop();
    EXPECT_FALSE(tone.fellBackToSilentClock());
}

TEST(HostTone, ADeviceCatchingUpOnAStandStillIsGivenSilenceForIt) {
    // A sound server that reads on while the process stands still (stopped, then continued
    // after the pause was lifted) asks for that time at once when it comes back; the music
    // stood still too, so it gets silence for it, and then the music where it stood. The
    // catch-up's pulls must come back to back, as a server's do: a try whose pulls a busy
    // machine held apart is a different case (the pace again), and is tried once more.
    const auto loud = [](const std::vector<std::int16_t>& buffer) {
        return std::count_if(buffer.begin(), buffer.end(),
                             [](std::int16_t sample) { return std::abs(sample) > 1000; });
    };
    for (int attempt = 1;; ++attempt) {
        auto owned = std::make_unique<ManualSink>();
        ManualSink& sink = *owned;
        HostTone tone(kClock, HostSoundMode::Device, std::move(owned));
        const std::vector<test::ToneStep> steps = {
            {1, true, static_cast<std::uint16_t>(kClock / 1047)}};
        test::ScriptedTones<HostTone> handler(tone, steps);
        tone.setTickHandler(&handler);
        tone.start();
        for (int i = 0; i < 10; ++i) sink.pull();
        tone.pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        tone.resume();
        const std::uint64_t ticksBefore = tone.tickNumber();
        // 1.5 s at once, as the server asks for it.
        int loudBuffers = 0;
        auto longestApart = std::chrono::steady_clock::duration::zero();
        auto last = std::chrono::steady_clock::now();
        for (int i = 0; i < 70; ++i) {
            loudBuffers += loud(sink.pull()) > 0 ? 1 : 0;
            const auto now = std::chrono::steady_clock::now();
            longestApart = std::max(longestApart, now - last);
            last = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const bool goesOn = loud(sink.pull()) > 0;
        tone.stop();
        if (longestApart > std::chrono::milliseconds(4) && attempt < 5) continue;
        if (longestApart > std::chrono::milliseconds(4)) {
            GTEST_SKIP() << "the machine is too busy to pull buffers back to back";
        }
        EXPECT_TRUE(goesOn) << "the music does not go on after the catch-up";
        EXPECT_LE(loudBuffers, 4);
        // The ticks went on by a few buffers, not by the time the process stood still.
        EXPECT_LT(tone.tickNumber(), ticksBefore + 120);
        break;
    }
}

// The music player's pattern in miniature: a queue of entries that the tick handler plays,
// stopping when it runs dry, and a program that queues a note (tone and gap) each time the
// queue is no longer busy, as a foreground call returns.
class NoteQueue : public platform::TickHandler {
  public:
    void onTimerTick() override {
        step();
        ticksLeftSeen_.store(ticksLeft_);
    }
    void step() {
        if (ticksLeft_ > 0 && --ticksLeft_ > 0) return;
        if (queued_.load() == taken_) {
            if (running_) ++stops;
            running_ = false;
            return;
        }
        ticksLeft_ = entryTicks_[taken_ % 2];
        if (taken_ % 2 == 0) waitingNotes_.fetch_sub(1);
        ++taken_;
        running_ = true;
    }
    void queueNote() {
        waitingNotes_.fetch_add(1);
        queued_.fetch_add(2);
    }
    bool busy() const { return (waitingNotes_.load() | ticksLeftSeen_.load()) >= 2; }
    std::uint64_t stops = 0;  // tick thread only; read after stop()

  private:
    static constexpr std::uint16_t entryTicks_[2] = {64, 9};  // a sixteenth at tempo 120
    std::atomic<std::uint64_t> queued_{0};
    std::uint64_t taken_ = 0;
    std::uint16_t ticksLeft_ = 0;
    std::atomic<unsigned> ticksLeftSeen_{0};
    std::atomic<unsigned> waitingNotes_{0};
    bool running_ = false;
};

// A device that pulls 1024-frame buffers at the real pace, as a sound server does.
class PacedSink : public platform::AudioSink {
  public:
    ~PacedSink() override { stop(); }
    bool start(platform::AudioSource& source, std::uint32_t rateHz, std::uint32_t frames) override {
        thread_ = std::thread([this, &source, rateHz, frames] {
            std::vector<std::int16_t> buffer(frames);
            auto due = std::chrono::steady_clock::now();
            const auto period = std::chrono::nanoseconds(1'000'000'000LL * frames / rateHz);
            while (!stopping_.load()) {
                source.renderAudio(buffer);
                due += period;
                std::this_thread::sleep_until(due);
            }
        });
        return true;
    }
    bool lost() override { return false; }
    void stop() override {
        stopping_.store(true);
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

TEST(HostTone, ProgramKeepsUpWithASteadyMelody) {
    struct Case {
        const char* name;
        HostSoundMode mode;
    };
    const Case cases[] = {{"device", HostSoundMode::Device},
                          {"silent clock", HostSoundMode::Silent}};
    for (const Case& c : cases) {
        HostTone tone(kClock, c.mode,
                      c.mode == HostSoundMode::Device ? std::make_unique<PacedSink>() : nullptr);
        NoteQueue queue;
        tone.setTickHandler(&queue);
        tone.start();
        for (int note = 0; note < 24; ++note) {  // about three seconds
            queue.queueNote();
            while (queue.busy()) tone.waitForNextTick();
        }
        while (queue.busy()) tone.waitForNextTick();
        tone.stop();
        // Only the end of the melody stops the output: no note found the queue dry.
        // A scheduler hiccup on a loaded machine may cost a stop or two more; ticks run in
        // bursts would leave the queue dry every few notes.
        EXPECT_LE(queue.stops, 3u) << c.name;
    }
}

}  // namespace
}  // namespace rumo
