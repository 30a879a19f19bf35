#pragma once
// The host's interval timer and beeper. The audio device is the clock: each of its callbacks
// tells where the stream stands, and from that every later tick has a due time, one buffer
// ahead of the sound. The program's thread runs the ticks one by one at their due times
// while it waits, so it can react between two ticks as on the real machine; the callback
// renders each tick's beeper state at the tick's exact frame, and runs any tick still due
// itself, so the sound can never drift from the program's time. Without a device (none
// opens, or it stops pulling in mid-play) a silent clock thread stands in for it as a device
// that consumes a buffer every buffer period, with the same tick count; a device that pulls
// again takes the clock back, and one that went away for good (its sound server ended) is
// opened again from time to time, so a server that starts again is used again.
//
// The clock holds at tick 0 until the program is ready for its first tick (it waits for a
// tick, or starts its tone output): the program's own start-up (its files, its screen) takes
// no ticks, as on the simulated machine, however long a loaded machine makes it.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/common/core_tone_hardware.h"
#include "platform/host/audio/audio_sink.h"
#include "platform/host/host_seams.h"
#include "platform/sound/fade_out.h"
#include "platform/sound/tick_runner.h"
#include "platform/sound/ticked_synth.h"
#include "platform/tone_hardware.h"

namespace rumo::platform {

enum class HostSoundMode {
    Device,  // the audio device, or the silent clock when it fails
    Silent,  // the silent clock: the pace without sound
    Off,     // no tone output at all; the silent clock still serves the program's waits
};

class HostTone : public CoreToneHardware, private AudioSource {
  public:
    static constexpr std::uint32_t kSampleRateHz = 48000;
    static constexpr std::uint32_t kBufferFrames = 1024;
    // Silence before the first tick: a sound server may drop the first milliseconds of a
    // stream, and a recording should keep the first note.
    static constexpr std::uint64_t kLeadInFrames = kSampleRateHz / 10;

    // The sink defaults to the host's live output (HostAudioSink). The presenter, where there
    // is one, shows the screen before every wait for a tick.
    HostTone(std::uint32_t timerClockHz, HostSoundMode mode,
             std::unique_ptr<AudioSink> sink = nullptr, ScreenPresenter* presenter = nullptr);
    ~HostTone() override;
    HostTone(const HostTone&) = delete;
    HostTone& operator=(const HostTone&) = delete;

    // The wave's level, 0 to 1 of the synthesizer's full amplitude (the synthesizer's own
    // level unless set); before start().
    void setVolume(double volume) { volume_ = volume; }
    // Starts the clock; ticks begin. Call once the program is ready for its first tick.
    void start();
    // Stops the clock and closes the device; no tick runs after it returns.
    void stop();
    // Wakes waitForNextTick early (the input thread calls it on a key).
    void wake();
    // From any thread: the clock stands still and the device is fed silence from the next
    // buffer on, until resume(); the program's time then goes on from where it was, so no tick
    // is run early to catch up. For a suspended process. Both are harmless before start() and
    // after stop().
    void pause();
    void resume();

    HostSoundMode mode() const { return mode_; }
    // True when sound was asked for but the silent clock had to serve (no device opened,
    // or the device went away): main says so once the program has ended.
    bool fellBackToSilentClock() const { return fellBack_.load(std::memory_order_acquire); }

    // A sounding beeper that the program turns off between ticks (the end's reset) falls
    // silent at once on the device, not after the ticks already run ahead of it: it fades
    // out as the end of a stream does, from the device's next buffer on.
    void setBeeperGate(bool on) override;
    // The program is ready for ticks once it installs a tick handler.
    void setTickHandler(TickHandler* handler) override;

    void waitForNextTick() override;
    void waitUntilTick(std::uint64_t tick) override;
    std::uint64_t tickNumber() override { return runner_.currentTick(); }

  private:
    // Who runs the ticks. The audio callback holds InCallback while it runs, so the silent
    // clock can take over only between two callbacks and no tick ever runs twice.
    enum class ClockOwner : int { Device, InCallback, Silent };

    // Waits for the tick without showing the screen first.
    void waitForTick(std::uint64_t tick);
    void renderAudio(std::span<std::int16_t> pulled) override;
    // How many of the next `count` frames the device pulls are the time this process or the
    // server stood still, which the device is given as silence; the device's thread only.
    std::size_t framesStoodStill(std::size_t count);
    // The stream's next frames, from the device's callback or the silent clock standing in
    // for it; ticks consumed here are added to ranHere.
    void renderStream(std::span<std::int16_t> frames, std::uint64_t& ranHere);
    // The state the stream takes for a tick: the tick's own, or during a cut-off's fade the
    // state that sounded before it.
    BeeperState streamStateOf(std::uint64_t tick, std::uint64_t& ranHere);
    bool programReady() const { return programReady_.load(std::memory_order_acquire) != 0; }
    void markProgramReady();
    // The silent clock's thread, until the program is ready or the clock stops.
    void waitForProgramReady();
    // Sleeps until the deadline, or until stop() or the program's readiness wakes the clock's
    // thread.
    void clockSleepUntil(std::int64_t deadlineNs);
    void wakeClockThread();
    // The silent clock's thread: opens a device that went away again, now and then.
    void reopenLostDevice(std::int64_t nowNs);
    void finishReopening();
    void supervise();
    bool takeOverFromDevice();
    // Gives the clock back to a device that pulls again; the silent clock's thread only.
    bool handBackToDevice();
    void runSilentClock();

    // The tick schedule on the stream's frames: tick k starts at tickStartFrame(k).
    std::uint64_t tickStartFrame(std::uint64_t tick) const;
    // The last tick that starts before `frame`; 0 when none does.
    std::uint64_t lastTickBefore(std::uint64_t frame) const;
    // When the tick is due on the program's thread, by the latest report of the clock.
    std::int64_t dueNs(std::uint64_t tick) const;
    // Records that the stream has `frames` frames consumed at nowNs.
    void publishStreamPosition(std::uint64_t frames, std::int64_t nowNs);
    // Runs the ticks due by nowNs on the calling thread; true when any ran.
    bool runDueTicks(std::int64_t nowNs);
    // Wakes the program when the clock's thread ran ticks up to the one it waits for.
    void wakeIfAwaitedRan(std::uint64_t ranHere);

    TickRunner runner_{core_};
    HostSoundMode mode_;
    std::unique_ptr<AudioSink> sink_;
    ScreenPresenter* presenter_ = nullptr;
    std::optional<TickedSynth> synth_;
    std::uint64_t leadInFrames_ = 0;
    double volume_ = SynthConfig{}.volume;
    bool started_ = false;
    bool sinkOpen_ = false;
    // Whether the open output plays out what it holds when it closes (AudioSink::drains).
    bool sinkDrains_ = false;

    std::atomic<ClockOwner> owner_{ClockOwner::Silent};
    // True from start() to stop(): only then may the program's thread run ticks.
    std::atomic<bool> ticking_{false};
    // The time at which the stream's frame 0 would have been consumed, by the latest report:
    // tick k is due at streamOriginNs_ + tickStartFrame(k) / kSampleRateHz.
    std::atomic<std::int64_t> streamOriginNs_{0};
    std::atomic<std::int64_t> lastCallbackNs_{0};
    std::atomic<bool> fellBack_{false};
    // The device called while the silent clock stood in for it.
    std::atomic<bool> deviceBack_{false};
    // What the silent clock renders in the device's place and drops.
    std::array<std::int16_t, kBufferFrames> silentBuffer_{};
    std::atomic<bool> stopping_{false};
    // Set by pause(): no tick runs, the device gets silence and no one takes its quiet for a
    // loss.
    std::atomic<bool> paused_{false};
    // Counts the resumes, so that the silent clock starts afresh after a pause it slept
    // through.
    std::atomic<std::uint32_t> resumes_{0};
    // The end of the stream, set by stop(): the device takes no tick after endTick_; it fades
    // out and is silent from silentFrom_ on. renderedFrames_ is how far it has rendered.
    static constexpr std::uint64_t kNoEnd = ~std::uint64_t{0};
    std::atomic<std::uint64_t> endTick_{kNoEnd};
    std::atomic<std::uint64_t> silentFrom_{kNoEnd};
    std::atomic<std::uint64_t> renderedFrames_{0};
    // The first tick the device takes after the program's last cut-off, while nothing has
    // sounded since; kNoEnd otherwise.
    std::atomic<std::uint64_t> cutFromTick_{kNoEnd};
    // Where the stream falls silent under a cut-off's fade that nothing has restored yet;
    // kNoEnd otherwise. Written by the consumer.
    std::atomic<std::uint64_t> mutedFrom_{kNoEnd};

    // Nonzero once the program is ready for its first tick; a futex word.
    std::atomic<std::uint32_t> programReady_{0};
    // Advanced by stop() and the readiness, which the clock's thread sleeps on.
    std::atomic<std::uint32_t> clockWakes_{0};

    // The consumer's own (the callback, or the silent clock in its place): the fade of a tone
    // cut off between ticks, and the state that sounded before the cut.
    StreamFade cutFade_;
    BeeperState soundingState_{};
    // The device's thread's own: when it last pulled, and how many frames of a stand-still
    // it has still to be given as silence.
    std::int64_t lastPullNs_ = 0;
    std::uint64_t standStillFrames_ = 0;

    // Reopening a device that went away, on a thread of its own so that the silent clock
    // keeps the pace meanwhile; the silent clock's thread starts and joins it.
    std::thread reopener_;
    std::atomic<bool> reopenDone_{false};
    bool reopened_ = false;  // written by the reopener before reopenDone_
    std::int64_t nextReopenNs_ = 0;

    // Waiters sleep on wakeSequence_, which every tick run by another thread and every
    // wake() advances.
    std::atomic<std::uint32_t> wakeSequence_{0};
    std::atomic<int> waiters_{0};
    // The tick the program waits for. The clock wakes it only once that tick has run: the
    // ticks before it change nothing the program waits on, and waking it for each buffer
    // would cost a steady play a wake-up a buffer on two threads.
    std::atomic<std::uint64_t> awaitedTick_{0};
    // The last tick run when the clock's thread last ran any itself. With awaitedTick_ it
    // forms a pair that each side writes and then reads the other of, so either the program
    // sees the tick run before it sleeps or the clock sees what it waits for.
    std::atomic<std::uint64_t> clockRanThrough_{0};

    std::thread supervisor_;
};

}  // namespace rumo::platform
