#include "platform/host/audio/host_tone.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace rumo::platform {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// A device that has pulled nothing for this long counts as gone, and the silent clock keeps
// the pace until it pulls again. A sound server may take about two seconds before its first
// steady pulls (a null sink that rendered ahead while it was idle); once it pulls steadily, a
// shorter silence already means it has stopped, though a loaded machine may delay a pull by
// a good part of a second.
constexpr std::int64_t kStartStallLimitNs = 2'500'000'000;
constexpr std::int64_t kSteadyStallLimitNs = 1'000'000'000;
// Pulls closer together than this after a long quiet are the output catching up on the time
// it stood still; a pull further from the one before it is at the output's own pace again.
constexpr std::int64_t kCatchUpGapNs = 8'000'000;
// How often the device is looked at. A loss is taken over within this time, while the
// program's thread runs at most a buffer ahead; looking more often would cost a steady play
// as many wake-ups as the sound itself.
constexpr std::int64_t kWatchIntervalNs = 100'000'000;
// A waiter returns at the latest after this, whatever happened to the clock.
constexpr std::int64_t kWaitTimeoutNs = 50'000'000;
// How often a waiter looks again when its tick is due but did not run, because another
// thread was running the ticks at that moment: about a tick.
constexpr std::int64_t kRunAheadPollNs = 1'665'000;
// Frames rendered past the end's fade before the output closes: more than any output keeps
// queued (the server's two buffers, and SDL2's own one before them).
constexpr std::uint64_t kCloseMarginFrames = 3 * HostTone::kBufferFrames;
// How often a waiter looks again while the ticks fill the whole ring: a stalled device frees
// room at its next pull at the soonest, which is at least a buffer's time away.
constexpr std::int64_t kRingFullPollNs = 21'333'000;
// Ticks that cover a cut-off tone's fade (SquareSynth::kFadeFrames, 240 frames) from the
// first tick the device takes after the cut.
constexpr std::uint64_t kCutFadeTicks = 4;
// How often a device that went away for good is tried again: a sound server that starts
// again is heard within this time of its first answer, and a server that stays away costs a
// refused connection this often.
constexpr std::int64_t kReopenIntervalNs = 500'000'000;

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * kNsPerSecond + now.tv_nsec;
}

timespec toTimespec(std::int64_t ns) {
    return {static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
}

void sleepUntilNs(std::int64_t deadlineNs) {
    const timespec deadline = toTimespec(deadlineNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

std::uint32_t* futexWord(std::atomic<std::uint32_t>& word) {
    return reinterpret_cast<std::uint32_t*>(&word);
}

// Sleeps while the word holds `expected`, until the deadline on the monotonic clock.
void futexWaitUntil(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                    std::int64_t deadlineNs) {
    const timespec deadline = toTimespec(deadlineNs);
    syscall(SYS_futex, futexWord(word), FUTEX_WAIT_BITSET_PRIVATE, expected, &deadline, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

void futexWakeAll(std::atomic<std::uint32_t>& word) {
    syscall(SYS_futex, futexWord(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Frame counts and nanoseconds convert in two parts, so that neither product overflows in
// a play of any length.
std::int64_t framesToNs(std::uint64_t frames, std::uint64_t rateHz) {
    return static_cast<std::int64_t>(frames / rateHz) * kNsPerSecond +
           static_cast<std::int64_t>(frames % rateHz * kNsPerSecond / rateHz);
}

std::uint64_t nsToFrames(std::int64_t ns, std::uint64_t rateHz) {
    if (ns <= 0) return 0;
    const auto whole = static_cast<std::uint64_t>(ns / kNsPerSecond);
    const auto part = static_cast<std::uint64_t>(ns % kNsPerSecond);
    return whole * rateHz + part * rateHz / kNsPerSecond;
}

}  // namespace

HostTone::HostTone(std::uint32_t timerClockHz, HostSoundMode mode, std::unique_ptr<AudioSink> sink,
                   ScreenPresenter* presenter)
    : CoreToneHardware(timerClockHz), mode_(mode), sink_(std::move(sink)), presenter_(presenter) {
    if (mode_ == HostSoundMode::Device && !sink_) sink_ = std::make_unique<HostAudioSink>();
}

HostTone::~HostTone() {
    stop();
}

void HostTone::start() {
    if (started_) return;
    started_ = true;
    const std::int64_t nowNs = monotonicNs();
    if (mode_ == HostSoundMode::Device) {
        leadInFrames_ = kLeadInFrames;
        synth_.emplace(SynthConfig{kSampleRateHz, core_.timerClockHz(), kLeadInFrames, volume_});
        // The device may call back before start() returns.
        lastCallbackNs_.store(nowNs, std::memory_order_relaxed);
        publishStreamPosition(0, nowNs);
        owner_.store(ClockOwner::Device, std::memory_order_release);
        sinkOpen_ = sink_->start(*this, kSampleRateHz, kBufferFrames);
        sinkDrains_ = sinkOpen_ && sink_->drains();
        if (!sinkOpen_) {
            owner_.store(ClockOwner::Silent, std::memory_order_release);
            fellBack_.store(true, std::memory_order_release);
        }
    } else {
        publishStreamPosition(0, nowNs);
    }
    ticking_.store(true, std::memory_order_release);
    supervisor_ = std::thread([this] { supervise(); });
}

void HostTone::setBeeperGate(bool on) {
    // The ticks run up to a buffer ahead of the device, so what the program does between
    // ticks is heard a buffer later. For a cut-off that is a buffer of sound after the
    // program stopped it: the device takes the states already run ahead as silence instead.
    // What the device already holds plays out: dropping it would cut the wave at whatever
    // level it has, a click. The tick handler's own gate changes keep their place in the
    // ticks' time. A sound started again after a cut-off is heard to its end like any other.
    if (!on && !ToneCore::insideTick() && core_.beeperState().gate &&
        ticking_.load(std::memory_order_acquire)) {
        cutFromTick_.store(runner_.lastConsumed() + 1, std::memory_order_release);
        runner_.silenceRunAhead();
    }
    if (on) cutFromTick_.store(kNoEnd, std::memory_order_release);
    core_.setBeeperGate(on);
}

void HostTone::setTickHandler(TickHandler* handler) {
    CoreToneHardware::setTickHandler(handler);
    if (handler != nullptr) {
        cutFromTick_.store(kNoEnd, std::memory_order_release);
        markProgramReady();
    }
}

void HostTone::markProgramReady() {
    if (programReady()) return;
    // Tick 1 is due a tick from now: the clock's own thread may look at the time it held at
    // only later, and the ticks of the hold must not be taken as due meanwhile.
    if (ticking_.load(std::memory_order_acquire)) {
        const bool streamBehind = synth_ && sinkOpen_;
        publishStreamPosition(streamBehind ? renderedFrames_.load(std::memory_order_acquire) : 0,
                              monotonicNs());
    }
    programReady_.store(1, std::memory_order_seq_cst);
    wakeClockThread();
}

void HostTone::wakeClockThread() {
    clockWakes_.fetch_add(1, std::memory_order_seq_cst);
    futexWakeAll(clockWakes_);
}

void HostTone::clockSleepUntil(std::int64_t deadlineNs) {
    // The word is read before the stop is looked at, so a stop() between the two is never
    // slept through.
    const std::uint32_t seen = clockWakes_.load(std::memory_order_seq_cst);
    if (stopping_.load(std::memory_order_seq_cst)) return;
    futexWaitUntil(clockWakes_, seen, deadlineNs);
}

void HostTone::stop() {
    ticking_.store(false, std::memory_order_release);
    // The device plays every tick the program ran, its end included (after a cut-off they are
    // silence), then fades out as an offline render does. It closes once nothing but silence
    // is left queued: closing on sound would end it with a step. An output that drains plays
    // out what it holds and then closes; any other is first fed enough silence that what it
    // may still hold is silence. A device that stalls is not waited for long, and one that
    // has taken nothing but the lead-in's silence closes at once.
    const bool soundReachedDevice = runner_.lastConsumed() > 0;
    if (sinkOpen_) {
        std::uint64_t endTick = std::max(runner_.lastRun(), runner_.lastConsumed());
        // After a cut-off with no sound since, the ticks run ahead are silence: the stream
        // ends once the cut tone's fade is over instead of after them.
        const std::uint64_t cutFrom = cutFromTick_.load(std::memory_order_acquire);
        if (cutFrom != kNoEnd) {
            endTick = std::min(endTick, std::max(runner_.lastConsumed(), cutFrom + kCutFadeTicks));
        }
        endTick_.store(endTick, std::memory_order_release);
        const std::uint64_t marginFrames = sinkDrains_ ? 0 : kCloseMarginFrames;
        const std::int64_t giveUpNs = monotonicNs() + 12 * framesToNs(kBufferFrames, kSampleRateHz);
        while (soundReachedDevice && owner_.load(std::memory_order_acquire) != ClockOwner::Silent &&
               monotonicNs() < giveUpNs) {
            std::uint64_t silentFrom = silentFrom_.load(std::memory_order_acquire);
            // A cut tone's fade is the end of the sound when nothing sounded since.
            if (cutFrom != kNoEnd) {
                silentFrom = std::min(silentFrom, mutedFrom_.load(std::memory_order_acquire));
            }
            if (silentFrom != kNoEnd &&
                renderedFrames_.load(std::memory_order_acquire) >= silentFrom + marginFrames) {
                break;
            }
            sleepUntilNs(monotonicNs() + kRunAheadPollNs);
        }
    }
    stopping_.store(true, std::memory_order_seq_cst);
    wakeClockThread();
    if (supervisor_.joinable()) supervisor_.join();
    if (sinkOpen_) {
        if (sinkDrains_ && soundReachedDevice &&
            owner_.load(std::memory_order_acquire) != ClockOwner::Silent) {
            sink_->drain();
        }
        sink_->stop();
        sinkOpen_ = false;
    }
    wake();
}

void HostTone::wake() {
    wakeSequence_.fetch_add(1, std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_seq_cst) > 0) futexWakeAll(wakeSequence_);
}

void HostTone::pause() {
    paused_.store(true, std::memory_order_seq_cst);
}

void HostTone::resume() {
    if (!paused_.load(std::memory_order_seq_cst)) return;
    // The device's silence while paused is no stall; its first callback tells where the
    // stream stands, and the silent clock starts afresh from now.
    lastCallbackNs_.store(monotonicNs(), std::memory_order_relaxed);
    resumes_.fetch_add(1, std::memory_order_seq_cst);
    paused_.store(false, std::memory_order_seq_cst);
    wake();
}

std::uint64_t HostTone::tickStartFrame(std::uint64_t tick) const {
    // The first frame at or after the tick's start; the synthesizer's own schedule.
    const std::uint64_t scaled = tick * core_.tickCount() * kSampleRateHz;
    const std::uint64_t clockHz = core_.timerClockHz();
    return leadInFrames_ + (scaled + clockHz - 1) / clockHz;
}

std::uint64_t HostTone::lastTickBefore(std::uint64_t frame) const {
    if (frame <= leadInFrames_) return 0;
    return (frame - leadInFrames_ - 1) * core_.timerClockHz() /
           (std::uint64_t{core_.tickCount()} * kSampleRateHz);
}

std::int64_t HostTone::dueNs(std::uint64_t tick) const {
    return streamOriginNs_.load(std::memory_order_relaxed) +
           framesToNs(tickStartFrame(tick), kSampleRateHz);
}

void HostTone::publishStreamPosition(std::uint64_t frames, std::int64_t nowNs) {
    streamOriginNs_.store(nowNs - framesToNs(frames, kSampleRateHz), std::memory_order_relaxed);
}

bool HostTone::runDueTicks(std::int64_t nowNs) {
    if (!ticking_.load(std::memory_order_acquire) || paused_.load(std::memory_order_acquire)) {
        return false;
    }
    const std::int64_t sinceOriginNs = nowNs - streamOriginNs_.load(std::memory_order_relaxed);
    // No further than the tick the program waits for: a program that comes late to its wait
    // (it read a line, it drew) takes the ticks it missed one wait at a time, reacting after
    // each as it would on time, while the device has not needed them yet. Running them all at
    // once would put its next action ticks later than the machine does.
    const std::uint64_t dueThrough =
        std::min(lastTickBefore(nsToFrames(sinceOriginNs, kSampleRateHz) + 1),
                 awaitedTick_.load(std::memory_order_seq_cst));
    if (runner_.tryRunThrough(dueThrough) == 0) return false;
    wake();  // for any other waiter; this thread is not among them now
    return true;
}

void HostTone::waitForNextTick() {
    if (presenter_ != nullptr) presenter_->present();
    waitForTick(runner_.lastRun() + 1);
}

void HostTone::waitUntilTick(std::uint64_t tick) {
    if (presenter_ != nullptr) presenter_->present();
    waitForTick(tick);
}

void HostTone::waitForTick(std::uint64_t tick) {
    markProgramReady();
    std::uint32_t seen = wakeSequence_.load(std::memory_order_seq_cst);
    const std::uint64_t next = std::max(tick, runner_.lastRun() + 1);
    awaitedTick_.store(next, std::memory_order_seq_cst);
    const std::int64_t startNs = monotonicNs();
    std::int64_t giveUpNs = startNs + kWaitTimeoutNs;
    if (ticking_.load(std::memory_order_acquire)) {
        giveUpNs = std::max(giveUpNs, dueNs(next) + kWaitTimeoutNs);
    }
    for (;;) {
        const std::int64_t nowNs = monotonicNs();
        if (runDueTicks(nowNs)) {
            // The wake that running ticks sends is for other waiters, not for this one.
            seen = wakeSequence_.load(std::memory_order_seq_cst);
        }
        if (runner_.lastRun() >= next || nowNs >= giveUpNs) return;
        std::int64_t deadlineNs = giveUpNs;
        if (ticking_.load(std::memory_order_acquire)) {
            const std::int64_t nextDueNs = dueNs(runner_.lastRun() + 1);
            const std::int64_t targetDueNs = dueNs(next);
            // Sleep until the awaited tick is due. A due tick that could not run: while the
            // ring is full only the device's next pull makes room (the device is stalled,
            // the ticks are far ahead), else another thread was running ticks just then.
            const bool ringFull = runner_.lastRun() >= runner_.runLimit();
            const std::int64_t retryNs = ringFull ? kRingFullPollNs : kRunAheadPollNs;
            deadlineNs = std::min(deadlineNs, nextDueNs > nowNs ? targetDueNs : nowNs + retryNs);
        }
        waiters_.fetch_add(1, std::memory_order_seq_cst);
        // The kernel compares the word again before it sleeps, so a wake() or a tick run
        // elsewhere between the load and the wait is never missed.
        if (wakeSequence_.load(std::memory_order_seq_cst) == seen &&
            clockRanThrough_.load(std::memory_order_seq_cst) < next) {
            futexWaitUntil(wakeSequence_, seen, deadlineNs);
        }
        waiters_.fetch_sub(1, std::memory_order_seq_cst);
        if (wakeSequence_.load(std::memory_order_seq_cst) != seen) {
            runDueTicks(monotonicNs());
            return;
        }
    }
}

std::size_t HostTone::framesStoodStill(std::size_t count) {
    const std::int64_t nowNs = monotonicNs();
    const std::int64_t quietNs = lastPullNs_ == 0 ? 0 : nowNs - lastPullNs_;
    lastPullNs_ = nowNs;
    if (quietNs > kSteadyStallLimitNs) {
        // The device called for nothing for so long that this process or the server stood
        // still. An output that kept its own time asks for that time now, in pulls that come
        // at once, and drops what comes too late for it; the music stood still too, so those
        // pulls are silence, less what the output held queued when it stopped. This pull is
        // music all the same: an output that simply paused asks only for it.
        const std::uint64_t stood = nsToFrames(quietNs, kSampleRateHz);
        const std::uint64_t queued = kBufferFrames + count;
        standStillFrames_ = stood > queued ? stood - queued : 0;
        return 0;
    }
    if (quietNs > kCatchUpGapNs) {
        // The pulls come at their pace again (or never came at once): nothing to make up.
        standStillFrames_ = 0;
    }
    const std::size_t held =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, standStillFrames_));
    standStillFrames_ -= held;
    return held;
}

void HostTone::renderAudio(std::span<std::int16_t> pulled) {
    const std::size_t stoodStill = framesStoodStill(pulled.size());
    std::fill(pulled.begin(), pulled.begin() + static_cast<std::ptrdiff_t>(stoodStill),
              std::int16_t{0});
    const std::span<std::int16_t> frames = pulled.subspan(stoodStill);
    ClockOwner expected = ClockOwner::Device;
    if (!owner_.compare_exchange_strong(expected, ClockOwner::InCallback,
                                        std::memory_order_acq_rel)) {
        // The silent clock stands in: a device that pulls again is handed the clock back at
        // the silent clock's next buffer.
        std::fill(frames.begin(), frames.end(), std::int16_t{0});
        deviceBack_.store(true, std::memory_order_release);
        return;
    }
    if (paused_.load(std::memory_order_acquire)) {
        std::fill(frames.begin(), frames.end(), std::int16_t{0});
        owner_.store(ClockOwner::Device, std::memory_order_release);
        return;
    }
    const std::int64_t nowNs = monotonicNs();
    lastCallbackNs_.store(nowNs, std::memory_order_relaxed);
    std::uint64_t ranHere = 0;
    renderStream(frames, ranHere);
    publishStreamPosition(synth_->renderedFrames(), nowNs);
    owner_.store(ClockOwner::Device, std::memory_order_release);
    // A program that waited for a tick the callback had to run itself goes on at once.
    wakeIfAwaitedRan(ranHere);
}

void HostTone::renderStream(std::span<std::int16_t> frames, std::uint64_t& ranHere) {
    std::size_t streamed = frames.size();
    const std::uint64_t endTick = endTick_.load(std::memory_order_acquire);
    if (!programReady() && endTick == kNoEnd) {
        // Tick 1 waits for the program: the lead-in plays up to its frame, then the device is
        // given silence that is no part of the stream, so the stream's frames keep their
        // ticks.
        const std::uint64_t rendered = synth_->renderedFrames();
        const std::uint64_t firstTickFrame = synth_->tickStartFrame(1);
        streamed = rendered < firstTickFrame ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                   frames.size(), firstTickFrame - rendered))
                                             : 0;
        std::fill(frames.begin() + static_cast<std::ptrdiff_t>(streamed), frames.end(),
                  std::int16_t{0});
    }
    const std::span<std::int16_t> stream = frames.first(streamed);
    const std::uint64_t firstFrame = synth_->renderedFrames();
    synth_->endAfterTick(endTick);
    synth_->render(stream,
                   [this, &ranHere](std::uint64_t tick) { return streamStateOf(tick, ranHere); });
    cutFade_.apply(stream, firstFrame);
    mutedFrom_.store(cutFade_.muting() ? cutFade_.fadeStart() + SquareSynth::kFadeFrames : kNoEnd,
                     std::memory_order_release);
    if (const auto silentFrom = synth_->silentFrom()) {
        silentFrom_.store(*silentFrom, std::memory_order_release);
    }
    renderedFrames_.store(synth_->renderedFrames(), std::memory_order_release);
}

BeeperState HostTone::streamStateOf(std::uint64_t tick, std::uint64_t& ranHere) {
    const BeeperState state = runner_.consume(tick, ranHere);
    const std::uint64_t frame = synth_->tickStartFrame(tick);
    if (runner_.consumedSilenced()) {
        // Cut off between ticks: from this tick's frame, the first the device has not played
        // yet, the tone that sounded fades out over the fade's frames, then falls silent.
        cutFade_.fadeFrom(frame);
        if (frame < cutFade_.fadeStart() + SquareSynth::kFadeFrames) return soundingState_;
    } else if (cutFade_.active() && state.gate && state.divisor != 0) {
        // A sound started after the cut-off is heard whole.
        cutFade_.restoreAt(frame);
    }
    soundingState_ = state;
    return state;
}

void HostTone::wakeIfAwaitedRan(std::uint64_t ranHere) {
    if (ranHere == 0) return;
    const std::uint64_t ranThrough = runner_.lastRun();
    clockRanThrough_.store(ranThrough, std::memory_order_seq_cst);
    if (ranThrough >= awaitedTick_.load(std::memory_order_seq_cst)) wake();
}

bool HostTone::takeOverFromDevice() {
    ClockOwner expected = ClockOwner::Device;
    if (!owner_.compare_exchange_strong(expected, ClockOwner::Silent, std::memory_order_acq_rel)) {
        return false;  // a callback is running: the device is alive after all
    }
    fellBack_.store(true, std::memory_order_release);
    return true;
}

void HostTone::supervise() {
    while (!stopping_.load(std::memory_order_acquire)) {
        if (owner_.load(std::memory_order_acquire) == ClockOwner::Silent) {
            runSilentClock();
            continue;
        }
        const std::int64_t quietNs =
            monotonicNs() - lastCallbackNs_.load(std::memory_order_relaxed);
        const bool steady =
            renderedFrames_.load(std::memory_order_relaxed) > leadInFrames_ + kCloseMarginFrames;
        const std::int64_t limitNs = steady ? kSteadyStallLimitNs : kStartStallLimitNs;
        const bool stalled = quietNs > limitNs && !paused_.load(std::memory_order_acquire);
        if ((sink_->lost() || stalled) && takeOverFromDevice()) continue;
        clockSleepUntil(monotonicNs() + kWatchIntervalNs);
    }
}

bool HostTone::handBackToDevice() {
    // Only an open device that has not gone away for good, and that has called since the
    // silent clock took over; the callback fills its buffers with silence until then. Not
    // while it is being opened again.
    if (!sinkOpen_ || reopener_.joinable() ||
        !deviceBack_.exchange(false, std::memory_order_acq_rel) || sink_->lost()) {
        return false;
    }
    lastCallbackNs_.store(monotonicNs(), std::memory_order_relaxed);
    owner_.store(ClockOwner::Device, std::memory_order_release);
    return true;
}

void HostTone::runSilentClock() {
    // A device that consumes a buffer every buffer period, from where the real one stopped.
    // It takes the ticks the program did not run while waiting, as the callback would. With
    // an open device behind it, it renders the sound it does not play, so that the stream's
    // frames keep their ticks and a device that comes back goes on from here.
    // Deadlines are computed from one start time, so rounding never accumulates.
    const bool streamBehind = synth_ && sinkOpen_;
    std::uint64_t startFrames = synth_ ? synth_->renderedFrames() : 0;
    std::int64_t startNs = monotonicNs();
    std::uint64_t buffers = 0;
    std::uint32_t seenResumes = resumes_.load(std::memory_order_seq_cst);
    publishStreamPosition(startFrames, startNs);
    deviceBack_.store(false, std::memory_order_release);
    while (!stopping_.load(std::memory_order_acquire)) {
        if (!streamBehind && !programReady()) {
            // Tick 0 lasts until the program is ready; the stream behind a device holds at
            // tick 1's frame by itself.
            waitForProgramReady();
            startNs = monotonicNs();
            buffers = 0;
            publishStreamPosition(startFrames, startNs);
            continue;
        }
        ++buffers;
        const std::uint64_t frames = startFrames + buffers * kBufferFrames;
        const std::int64_t consumeNs = startNs + framesToNs(buffers * kBufferFrames, kSampleRateHz);
        while (!stopping_.load(std::memory_order_acquire) && monotonicNs() < consumeNs) {
            clockSleepUntil(consumeNs);
        }
        if (stopping_.load(std::memory_order_acquire)) break;
        const std::uint32_t resumes = resumes_.load(std::memory_order_seq_cst);
        if (paused_.load(std::memory_order_seq_cst) || resumes != seenResumes) {
            // The clock stands still: after the pause it goes on from the frames it had
            // consumed, at the normal pace, without the ticks of the time it stood.
            seenResumes = resumes;
            startFrames = streamBehind ? synth_->renderedFrames() : frames - kBufferFrames;
            startNs = monotonicNs();
            buffers = 0;
            publishStreamPosition(startFrames, startNs);
            continue;
        }
        std::uint64_t ranHere = 0;
        if (streamBehind) {
            renderStream(silentBuffer_, ranHere);
        } else {
            ranHere = runner_.consumeThrough(lastTickBefore(frames));
        }
        publishStreamPosition(streamBehind ? synth_->renderedFrames() : frames, consumeNs);
        wakeIfAwaitedRan(ranHere);
        if (handBackToDevice()) return;
        const std::int64_t nowNs = monotonicNs();
        reopenLostDevice(nowNs);
        // After the machine was suspended, go on at the normal pace instead of rushing.
        if (nowNs - consumeNs > kNsPerSecond) {
            startFrames = frames;
            startNs = nowNs;
            buffers = 0;
            publishStreamPosition(streamBehind ? synth_->renderedFrames() : frames, nowNs);
        }
    }
    finishReopening();
}

void HostTone::waitForProgramReady() {
    while (!stopping_.load(std::memory_order_seq_cst)) {
        // Read before the readiness is looked at, so that markProgramReady() in between is
        // never slept through.
        const std::uint32_t seen = clockWakes_.load(std::memory_order_seq_cst);
        if (programReady()) return;
        futexWaitUntil(clockWakes_, seen, monotonicNs() + kWatchIntervalNs);
    }
}

void HostTone::reopenLostDevice(std::int64_t nowNs) {
    // Only a device this play opened: a play that began in silence stays silent.
    if (!sinkOpen_) return;
    if (reopener_.joinable()) {
        if (!reopenDone_.load(std::memory_order_acquire)) return;
        reopener_.join();
        // An output opened again calls back and is handed the clock at the next buffer.
        if (!reopened_) nextReopenNs_ = nowNs + kReopenIntervalNs;
        return;
    }
    if (nowNs < nextReopenNs_ || !sink_->lost()) return;
    reopenDone_.store(false, std::memory_order_relaxed);
    reopener_ = std::thread([this] {
        reopened_ = sink_->reopen(*this, kSampleRateHz, kBufferFrames);
        reopenDone_.store(true, std::memory_order_release);
    });
}

void HostTone::finishReopening() {
    if (reopener_.joinable()) reopener_.join();
}

}  // namespace rumo::platform
