#pragma once
// The tone output: turns notes and rests into timed entries of the tone queue and plays the
// queue on the beeper from the music timer's tick while the program goes on. It also tells
// the music player whether the music is still busy, and makes a foreground call wait.
//
// Two contexts share it: the program thread and onTimerTick (on the host, the audio
// thread). The program writes an entry and its counts with the tick held; the counters the
// program reads without the hold are atomics, and a value one tick old does no harm.

#include <atomic>
#include <cstdint>

#include "music/music_settings.h"
#include "music/tone_log.h"
#include "music/tone_queue.h"
#include "platform/dos.h"
#include "platform/tone_hardware.h"
#include "runtime/service_hooks.h"

namespace rumo {

// The command line can switch the sound off; the program then runs as on a system without
// tone output.
enum class SoundSetting : std::uint8_t { On, Off };

enum class EnqueueResult : std::uint8_t { Accepted, Full, Refused };
enum class SoundResult : std::uint8_t { Queued, QueueFull };

// Systems whose major version is 10 or more have no tone output.
bool toneOutputAvailableOn(platform::DosVersion version, SoundSetting setting);

class ToneOutput final : public platform::TickHandler, public ToneActivity {
  public:
    ToneOutput(platform::ToneHardware& hardware, BreakChecker& breakChecker,
               MusicSettings& settings)
        : hardware_(hardware), breakChecker_(breakChecker), settings_(settings) {}
    ToneOutput(const ToneOutput&) = delete;
    ToneOutput& operator=(const ToneOutput&) = delete;

    // Early in the start-up: decides whether there is tone output and, if so, keeps the
    // timer's count and chooses the clock. An unavailable output never touches the hardware.
    void startUp(platform::DosVersion version, SoundSetting setting);
    // Later in the start-up: a known silent state and the music settings' start values.
    void resetAtStartUp();
    bool available() const { return available_; }

    // Events of the tick handler and of resetOutput go here; nullptr for none.
    void setLog(ToneLog* log) { log_ = log; }

    EnqueueResult enqueueEntry(EntryKind kind, std::uint16_t units, std::uint16_t frequencyHz);
    // Frequency 0 is a rest. A tone whose gap found no room answers QueueFull with its tone
    // part kept, so that the next try of the same note adds only the gap. Error 5 when the
    // entry is refused.
    SoundResult soundNote(std::uint16_t frequencyHz, std::uint16_t units);

    // Error 5 when unavailable. Does nothing while output runs.
    void startOutput();
    // Called by the tick handler when the queue runs dry; the hold it takes is the tick's own.
    void stopOutput();
    // Drops every queued entry, silences the beeper at once and gives the timer back.
    void resetOutput();

    // More than one note still waiting, or the sounding entry has more than one tick left.
    // Error 5 when unavailable.
    bool isBusy() const;
    // In foreground mode, waits until isBusy is false; returns at once in background mode.
    // Error 5 when unavailable (in foreground mode).
    void foregroundWait();

    // One pass of every wait of the music player: blocks until the next tick, then hands the
    // events logged so far to the log's sink.
    void waitForNextTick();
    // One pass of the wait for room in a full queue: until the tick at which the tick handler
    // takes the next entry, the only one that frees room.
    void waitForRoom();
    // The same, for as many ticks as nothing can change in: until the tick numbered `tick`.
    void waitUntilTick(std::uint64_t tick);
    void drainLog();

    bool outputRunning() const override { return outputRunning_.load(std::memory_order_acquire); }
    std::uint64_t earliestStopTick() const override;
    void onTimerTick() override;
    std::uint32_t quietTicks() const override;
    void skipQuietTicks(std::uint32_t count) override;

    std::uint32_t timerClockHz() const { return timerClockHz_; }
    std::uint16_t tickCount() const { return tickCount_; }
    std::uint16_t waitingNotes() const { return waitingNotes_.load(std::memory_order_relaxed); }
    std::uint16_t ticksLeft() const { return ticksLeft_.load(std::memory_order_relaxed); }
    bool tonePartQueued() const { return tonePartQueued_; }
    std::size_t queuedBytes() const { return queue_.bytesInUse(); }

  private:
    // The body of resetOutput; the caller holds the tick.
    void resetHeld();
    std::uint16_t divisorFor(EntryKind kind, std::uint16_t frequencyHz) const;
    void log(ToneEventKind kind, std::uint16_t ticks = 0, std::uint16_t divisor = 0);
    void requireAvailable() const;

    platform::ToneHardware& hardware_;
    BreakChecker& breakChecker_;
    MusicSettings& settings_;
    ToneLog* log_ = nullptr;

    bool available_ = false;
    std::uint32_t timerClockHz_ = platform::kTimerClockHz2457600;
    std::uint16_t tickCount_ = platform::timerClocksPerTick(platform::kTimerClockHz2457600);
    std::uint16_t startupTimerCount_ = 0;

    ToneQueue queue_;
    std::atomic<std::uint16_t> waitingNotes_{0};
    std::atomic<std::uint16_t> ticksLeft_{0};
    std::atomic<bool> outputRunning_{false};
    // The ticks of the entries in the queue, each at least one (an entry of no ticks still
    // takes the tick that loads it).
    std::atomic<std::uint32_t> queuedTicks_{0};
    bool tonePartQueued_ = false;  // program thread only
};

}  // namespace rumo
