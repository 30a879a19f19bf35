/*
 * Carries tone events through a ring to a sink and writes them as lines of text. push advances
 * head_ and drain advances tail_; each publishes its counter with a release store that the other
 * side acquires.
 */
#include "music/tone_log.h"

#include <cerrno>
#include <ostream>

namespace rumo {

void ToneLog::push(const ToneEvent& event) noexcept {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    // Both counters only grow, so their difference is the number of events waiting: head 4100 and
    // tail 4 mean a full ring.
    if (head - tail_.load(std::memory_order_acquire) >= kCapacity) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    ring_[head % kCapacity] = event;
    // Must follow the write to the slot, or drain could read an unfinished event.
    head_.store(head + 1, std::memory_order_release);
}

void ToneLog::drain() {
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    while (tail != head) {
        const ToneEvent event = ring_[tail % kCapacity];
        ++tail;
        // The slot is free again before the sink runs, so a slow sink never stalls the tick.
        tail_.store(tail, std::memory_order_release);
        sink_.onToneEvent(event);
    }
}

std::string formatToneEvent(const ToneEvent& event) {
    std::string line = std::to_string(event.tick);
    switch (event.kind) {
        case ToneEventKind::Note:
        case ToneEventKind::Gap:
            line += event.kind == ToneEventKind::Note ? " note " : " gap ";
            line += std::to_string(event.ticks);
            line += ' ';
            line += std::to_string(event.divisor);
            break;
        case ToneEventKind::Stop:
            line += " stop";
            break;
        case ToneEventKind::Reset:
            line += " reset";
            break;
    }
    return line;
}

void ToneLogWriter::onToneEvent(const ToneEvent& event) {
    const std::string line = formatToneEvent(event);
    if (file_ != nullptr && writeError_ == 0) {
        // Cleared so that an older error is not reported for this write; EIO serves when the
        // failure sets no errno.
        errno = 0;
        if (std::fputs(line.c_str(), file_) == EOF || std::fputc('\n', file_) == EOF) {
            writeError_ = errno != 0 ? errno : EIO;
        }
    }
    if (stream_ != nullptr) *stream_ << line << '\n';
}

}  // namespace rumo
