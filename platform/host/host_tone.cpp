#include "platform/host/host_tone.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace rumo::platform {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// A device that has pulled nothing for this long counts as gone. A sound server may take
// about a second before its first steady pulls, so the limit is well above that.
constexpr std::int64_t kStallLimitNs = 2'000'000'000;
constexpr std::int64_t kWatchIntervalNs = 20'000'000;
// A waiter wakes at the latest after this, whatever happened to the clock.
constexpr timespec kWaitTimeout{0, 50'000'000};

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * kNsPerSecond + now.tv_nsec;
}

void sleepUntilNs(std::int64_t deadlineNs) {
    const timespec deadline{static_cast<time_t>(deadlineNs / kNsPerSecond),
                            static_cast<long>(deadlineNs % kNsPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

std::uint32_t* futexWord(std::atomic<std::uint32_t>& word) {
    return reinterpret_cast<std::uint32_t*>(&word);
}

void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
    syscall(SYS_futex, futexWord(word), FUTEX_WAIT_PRIVATE, expected, &kWaitTimeout, nullptr, 0);
}

void futexWakeAll(std::atomic<std::uint32_t>& word) {
    syscall(SYS_futex, futexWord(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

HostTone::HostTone(std::uint32_t timerClockHz, HostSoundMode mode,
                   std::unique_ptr<AudioSink> sink)
    : core_(timerClockHz), mode_(mode), sink_(std::move(sink)) {
    if (mode_ == HostSoundMode::Device && !sink_) sink_ = std::make_unique<SdlAudioSink>();
}

HostTone::~HostTone() { stop(); }

void HostTone::start() {
    if (started_) return;
    started_ = true;
    if (mode_ == HostSoundMode::Device) {
        synth_.emplace(SynthConfig{kSampleRateHz, core_.timerClockHz(), kLeadInFrames}, core_);
        // The device may call back before start() returns.
        lastCallbackNs_.store(monotonicNs(), std::memory_order_relaxed);
        owner_.store(ClockOwner::Device, std::memory_order_release);
        sinkOpen_ = sink_->start(*this, kSampleRateHz, kBufferFrames);
        if (!sinkOpen_) {
            owner_.store(ClockOwner::Silent, std::memory_order_release);
            fellBack_.store(true, std::memory_order_release);
        }
    }
    supervisor_ = std::thread([this] { supervise(); });
}

void HostTone::stop() {
    stopping_.store(true, std::memory_order_release);
    if (supervisor_.joinable()) supervisor_.join();
    if (sinkOpen_) {
        sink_->stop();
        sinkOpen_ = false;
    }
    wake();
}

void HostTone::wake() {
    wakeSequence_.fetch_add(1, std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_seq_cst) > 0) futexWakeAll(wakeSequence_);
}

void HostTone::waitForNextTick() {
    const std::uint32_t seen = wakeSequence_.load(std::memory_order_seq_cst);
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    // The kernel compares the word again before it sleeps, so a tick between the load and
    // the wait is never missed.
    if (wakeSequence_.load(std::memory_order_seq_cst) == seen) futexWait(wakeSequence_, seen);
    waiters_.fetch_sub(1, std::memory_order_seq_cst);
}

void HostTone::tickDone(std::uint64_t tick) {
    tickNumber_.store(tick, std::memory_order_release);
    wake();
}

void HostTone::renderAudio(std::span<std::int16_t> frames) {
    ClockOwner expected = ClockOwner::Device;
    if (!owner_.compare_exchange_strong(expected, ClockOwner::InCallback,
                                        std::memory_order_acq_rel)) {
        std::fill(frames.begin(), frames.end(), std::int16_t{0});
        return;
    }
    lastCallbackNs_.store(monotonicNs(), std::memory_order_relaxed);
    synth_->render(frames, [this](std::uint64_t tick) { tickDone(tick); });
    owner_.store(ClockOwner::Device, std::memory_order_release);
}

bool HostTone::takeOverFromDevice() {
    ClockOwner expected = ClockOwner::Device;
    if (!owner_.compare_exchange_strong(expected, ClockOwner::Silent,
                                        std::memory_order_acq_rel)) {
        return false;  // a callback is running: the device is alive after all
    }
    fellBack_.store(true, std::memory_order_release);
    return true;
}

void HostTone::supervise() {
    while (!stopping_.load(std::memory_order_acquire)) {
        if (owner_.load(std::memory_order_acquire) == ClockOwner::Silent) {
            runSilentClock();
            return;
        }
        const std::int64_t quietNs =
            monotonicNs() - lastCallbackNs_.load(std::memory_order_relaxed);
        if ((sink_->lost() || quietNs > kStallLimitNs) && takeOverFromDevice()) continue;
        sleepUntilNs(monotonicNs() + kWatchIntervalNs);
    }
}

void HostTone::runSilentClock() {
    // Deadlines are computed from one start time, so rounding never accumulates. The ticks
    // run in bursts, one audio buffer's worth at a time, as they do on the device: a wake-up
    // for every tick would cost more than all the program's own work.
    const std::uint64_t tickClocks = core_.tickCount();
    const std::uint64_t clockHz = core_.timerClockHz();
    constexpr std::int64_t kBurstNs = kNsPerSecond * kBufferFrames / kSampleRateHz;
    std::int64_t startNs = monotonicNs();
    std::uint64_t ticksSinceStart = 0;
    std::uint64_t tick = tickNumber_.load(std::memory_order_acquire);
    const auto dueNs = [&](std::uint64_t ticks) {
        const std::uint64_t clocks = ticks * tickClocks;
        return startNs + static_cast<std::int64_t>(clocks / clockHz * kNsPerSecond +
                                                   clocks % clockHz * kNsPerSecond / clockHz);
    };
    while (!stopping_.load(std::memory_order_acquire)) {
        const std::int64_t sinceStartNs = dueNs(ticksSinceStart + 1) - startNs;
        const std::int64_t wakeNs = startNs + (sinceStartNs + kBurstNs - 1) / kBurstNs * kBurstNs;
        sleepUntilNs(wakeNs);
        if (stopping_.load(std::memory_order_acquire)) return;
        while (dueNs(ticksSinceStart + 1) <= wakeNs) {
            ++ticksSinceStart;
            core_.runTick();
            tickDone(++tick);
        }
        // After the machine was suspended, go on at the normal pace instead of rushing.
        if (monotonicNs() - wakeNs > kNsPerSecond) {
            startNs = monotonicNs();
            ticksSinceStart = 0;
        }
    }
}

}  // namespace rumo::platform
