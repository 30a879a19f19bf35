#include "music/tone_output.h"

#include <algorithm>

#include "music/tone_timing.h"
#include "runtime/error.h"

namespace rumo {

namespace {

// Below this the divisor would not fit 16 bits at the faster timer clock.
constexpr std::uint16_t kLowestFrequencyHz = 38;
// The divisor of rests and gaps puts the beeper near 66 kHz, far above hearing, so silence
// needs no gate change between entries.
constexpr std::uint32_t kSilentDivisorBase = 65535;
// The beeper is left at about 2 kHz for any later beep of the system.
constexpr std::uint32_t kBeepFrequencyHz = 2000;

std::uint32_t ticksTaken(std::uint16_t entryTicks) {
    return entryTicks > 0 ? entryTicks : 1;
}

}  // namespace

bool toneOutputAvailableOn(platform::DosVersion version, SoundSetting setting) {
    return setting == SoundSetting::On && version.major < 10;
}

void ToneOutput::startUp(platform::DosVersion version, SoundSetting setting) {
    available_ = toneOutputAvailableOn(version, setting);
    if (!available_) return;
    startupTimerCount_ = hardware_.readTimerCounter0();
    timerClockHz_ = hardware_.timerClockHz();
    tickCount_ = platform::timerClocksPerTick(timerClockHz_);
}

void ToneOutput::resetAtStartUp() {
    resetOutput();
    settings_ = MusicSettings{};
    tonePartQueued_ = false;
}

void ToneOutput::requireAvailable() const {
    if (!available_) raiseError(kIllegalFunctionCall);
}

void ToneOutput::log(ToneEventKind kind, std::uint16_t ticks, std::uint16_t divisor) {
    if (log_ == nullptr) return;
    log_->push(ToneEvent{kind, hardware_.tickNumber(), ticks, divisor});
}

std::uint16_t ToneOutput::divisorFor(EntryKind kind, std::uint16_t frequencyHz) const {
    if (kind == EntryKind::Gap || frequencyHz == 0) {
        return static_cast<std::uint16_t>(timerClockHz_ / kSilentDivisorBase);
    }
    return static_cast<std::uint16_t>(timerClockHz_ / frequencyHz);
}

EnqueueResult ToneOutput::enqueueEntry(EntryKind kind, std::uint16_t units,
                                       std::uint16_t frequencyHz) {
    if (!available_) return EnqueueResult::Refused;
    // No hold for the test: the tick handler only ever frees room.
    if (!queue_.hasRoom()) return EnqueueResult::Full;
    const std::uint16_t ticks = ticksOfUnits(units);
    if (kind == EntryKind::Note && frequencyHz != 0 && frequencyHz < kLowestFrequencyHz) {
        return EnqueueResult::Refused;
    }
    const std::uint16_t divisor = divisorFor(kind, frequencyHz);
    hardware_.holdTicks();
    queue_.write(ToneEntry{kind, ticks, divisor});
    queuedTicks_.fetch_add(ticksTaken(ticks), std::memory_order_relaxed);
    if (kind == EntryKind::Note) waitingNotes_.fetch_add(1, std::memory_order_relaxed);
    hardware_.releaseTicks();
    return EnqueueResult::Accepted;
}

SoundResult ToneOutput::soundNote(std::uint16_t frequencyHz, std::uint16_t units) {
    auto enqueue = [this](EntryKind kind, std::uint16_t partUnits, std::uint16_t hz) {
        const EnqueueResult result = enqueueEntry(kind, partUnits, hz);
        if (result == EnqueueResult::Refused) raiseError(kIllegalFunctionCall);
        return result == EnqueueResult::Accepted;
    };
    if (frequencyHz == 0) {
        return enqueue(EntryKind::Note, units, 0) ? SoundResult::Queued : SoundResult::QueueFull;
    }
    const ArticulatedTone parts = splitByArticulation(units, settings_.articulation);
    if (!tonePartQueued_) {
        if (!enqueue(EntryKind::Note, parts.toneUnits, frequencyHz)) return SoundResult::QueueFull;
        tonePartQueued_ = true;
    }
    if (parts.gapUnits > 0 && !enqueue(EntryKind::Gap, parts.gapUnits, 0)) {
        return SoundResult::QueueFull;
    }
    tonePartQueued_ = false;
    return SoundResult::Queued;
}

void ToneOutput::startOutput() {
    requireAvailable();
    hardware_.holdTicks();
    if (!outputRunning_.load(std::memory_order_relaxed)) {
        hardware_.setTickHandler(this);
        hardware_.setTimerCounter0(tickCount_);
        hardware_.setBeeperSquareWaveMode();
        hardware_.setBeeperGate(true);
        // The sounding count is 0, so the first tick, one period from now, loads an entry.
        outputRunning_.store(true, std::memory_order_release);
    }
    hardware_.releaseTicks();
}

void ToneOutput::stopOutput() {
    hardware_.holdTicks();
    resetHeld();
    hardware_.releaseTicks();
}

void ToneOutput::resetOutput() {
    if (!available_) return;
    hardware_.holdTicks();
    resetHeld();
    // Pushed with the tick held, so it keeps its place among the tick's events.
    log(ToneEventKind::Reset);
    hardware_.releaseTicks();
}

void ToneOutput::resetHeld() {
    waitingNotes_.store(0, std::memory_order_relaxed);
    ticksLeft_.store(0, std::memory_order_relaxed);
    queuedTicks_.store(0, std::memory_order_relaxed);
    queue_.clear();
    hardware_.setBeeperGate(false);
    hardware_.setTickHandler(nullptr);
    hardware_.setTimerCounter0(startupTimerCount_);
    hardware_.setBeeperSquareWaveMode();
    hardware_.loadBeeperDivisor(static_cast<std::uint16_t>(timerClockHz_ / kBeepFrequencyHz));
    outputRunning_.store(false, std::memory_order_release);
}

void ToneOutput::onTimerTick() {
    std::uint16_t left = ticksLeft_.load(std::memory_order_relaxed);
    if (left > 0) {
        --left;
        ticksLeft_.store(left, std::memory_order_relaxed);
        if (left > 0) return;
    }
    if (queue_.empty()) {
        stopOutput();
        log(ToneEventKind::Stop);
        return;
    }
    const ToneEntry entry = queue_.read();
    queuedTicks_.fetch_sub(ticksTaken(entry.ticks), std::memory_order_relaxed);
    if (entry.kind == EntryKind::Note) waitingNotes_.fetch_sub(1, std::memory_order_relaxed);
    hardware_.setBeeperGate(true);
    ticksLeft_.store(entry.ticks, std::memory_order_relaxed);
    hardware_.loadBeeperDivisor(entry.divisor);
    log(entry.kind == EntryKind::Note ? ToneEventKind::Note : ToneEventKind::Gap, entry.ticks,
        entry.divisor);
}

std::uint32_t ToneOutput::quietTicks() const {
    // The sounding entry's ticks but its last, which loads the next entry or stops.
    const std::uint16_t left = ticksLeft_.load(std::memory_order_relaxed);
    return left > 1 ? left - 1u : 0u;
}

void ToneOutput::skipQuietTicks(std::uint32_t count) {
    const std::uint16_t left = ticksLeft_.load(std::memory_order_relaxed);
    ticksLeft_.store(static_cast<std::uint16_t>(left - count), std::memory_order_relaxed);
}

bool ToneOutput::isBusy() const {
    requireAvailable();
    const unsigned counters = unsigned{waitingNotes_.load(std::memory_order_relaxed)} |
                              unsigned{ticksLeft_.load(std::memory_order_relaxed)};
    return counters >= 2;
}

void ToneOutput::foregroundWait() {
    if (settings_.playMode == PlayMode::Background) return;
    requireAvailable();
    // A call that failed part-way may have left entries behind with the output stopped; they
    // would never drain, and this wait would never end.
    if (!queue_.empty() && !outputRunning()) startOutput();
    for (;;) {
        breakChecker_.checkBreak();
        // Read the tick first: the counters only fall as ticks run, so the wait below never
        // ends later than the tick at which the output may stop being busy.
        const std::uint64_t now = hardware_.tickNumber();
        if (!isBusy()) return;
        // The sounding entry must fall to its last tick before the wait can end.
        const unsigned ticksLeft = ticksLeft_.load(std::memory_order_relaxed);
        waitUntilTick(now + (ticksLeft >= 2 ? ticksLeft - 1 : 1));
    }
}

std::uint64_t ToneOutput::earliestStopTick() const {
    // Read in this order, each value may only be older than the next, so the sum is never
    // later than the stop: a tick run between the reads lowers ticksLeft, and an entry
    // loaded between them moves its ticks from the queue to ticksLeft only after ticksLeft
    // was read.
    const std::uint64_t now = hardware_.tickNumber();
    const std::uint32_t left = ticksLeft_.load(std::memory_order_relaxed);
    const std::uint32_t queued = queuedTicks_.load(std::memory_order_relaxed);
    if (!outputRunning()) return now;
    // The sounding entry ends at tick now + left; one that has not begun is loaded next tick.
    return now + std::max<std::uint32_t>(left, 1) + queued;
}

void ToneOutput::waitForRoom() {
    // The output stops when a tick finds the queue empty. A program kept from running for
    // longer than its queue lasts (a loaded host) comes back to a stopped output and fills the
    // queue again; with nothing draining it, no room would ever come.
    if (!queue_.empty() && !outputRunning()) startOutput();
    const std::uint64_t now = hardware_.tickNumber();
    const std::uint32_t left = ticksLeft_.load(std::memory_order_relaxed);
    // Looked at after ticksLeft: an entry taken before that read shows here as room.
    if (queue_.hasRoom() || !outputRunning()) {
        waitForNextTick();
        return;
    }
    waitUntilTick(now + std::max<std::uint32_t>(left, 1));
}

void ToneOutput::waitForNextTick() {
    hardware_.waitForNextTick();
    drainLog();
}

void ToneOutput::waitUntilTick(std::uint64_t tick) {
    hardware_.waitUntilTick(tick);
    drainLog();
}

void ToneOutput::drainLog() {
    if (log_ != nullptr) log_->drain();
}

}  // namespace rumo
