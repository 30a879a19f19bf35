/*
 * Packs each tone entry into five bytes of a ring and unpacks entries in the same order. Each byte
 * step wraps its own position, so an entry may start at byte 190 and end at byte 2. The count of
 * bytes in use changes once per entry, after all its bytes have moved.
 */
#include "music/tone_queue.h"

#include <cassert>

namespace rumo {

void ToneQueue::putByte(std::uint8_t byte) {
    ring_[writePosition_] = byte;
    writePosition_ = (writePosition_ + 1) % kRingBytes;
}

std::uint8_t ToneQueue::takeByte() {
    const std::uint8_t byte = ring_[readPosition_];
    readPosition_ = (readPosition_ + 1) % kRingBytes;
    return byte;
}

void ToneQueue::write(const ToneEntry& entry) {
    // The caller must have checked hasRoom: its limit of 187 plus these five bytes is exactly the
    // ring's 192.
    assert(bytesInUse() + kEntryBytes <= kRingBytes);
    putByte(static_cast<std::uint8_t>(entry.kind));
    putByte(static_cast<std::uint8_t>(entry.ticks & 0xFF));
    putByte(static_cast<std::uint8_t>(entry.ticks >> 8));
    putByte(static_cast<std::uint8_t>(entry.divisor & 0xFF));
    putByte(static_cast<std::uint8_t>(entry.divisor >> 8));
    bytesInUse_.fetch_add(kEntryBytes, std::memory_order_relaxed);
}

ToneEntry ToneQueue::read() {
    assert(bytesInUse() >= kEntryBytes);
    ToneEntry entry;
    entry.kind = takeByte() == 0 ? EntryKind::Gap : EntryKind::Note;
    // Taken in a statement of its own, since within one expression the order of the two takeByte
    // calls would be unspecified.
    const std::uint8_t ticksLow = takeByte();
    entry.ticks = static_cast<std::uint16_t>(ticksLow | (takeByte() << 8));
    const std::uint8_t divisorLow = takeByte();
    entry.divisor = static_cast<std::uint16_t>(divisorLow | (takeByte() << 8));
    bytesInUse_.fetch_sub(kEntryBytes, std::memory_order_relaxed);
    return entry;
}

void ToneQueue::clear() {
    writePosition_ = 0;
    readPosition_ = 0;
    bytesInUse_.store(0, std::memory_order_relaxed);
}

}  // namespace rumo
