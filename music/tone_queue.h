#pragma once
// The ring of tone entries between the program (the one writer) and the tick handler (the one
// reader). Entries lie back to back, five bytes each, and may wrap around the ring's end.
// Both sides touch the bytes only with the tick held; the count of bytes in use may be read
// at any time, since the reader only ever frees room.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace rumo {

enum class EntryKind : std::uint8_t {
    Gap = 0,   // the silent tail of an articulated tone
    Note = 1,  // a tone or a rest; counted as a waiting note until it begins
};

struct ToneEntry {
    EntryKind kind = EntryKind::Note;
    std::uint16_t ticks = 0;
    std::uint16_t divisor = 0;
    friend bool operator==(const ToneEntry&, const ToneEntry&) = default;
};

class ToneQueue {
  public:
    static constexpr std::size_t kRingBytes = 192;
    static constexpr std::size_t kEntryBytes = 5;
    // An entry is taken only while no more than this is in use: 38 entries at most.
    static constexpr std::size_t kAcceptBytesInUse = 187;

    std::size_t bytesInUse() const { return bytesInUse_.load(std::memory_order_relaxed); }
    bool hasRoom() const { return bytesInUse() <= kAcceptBytesInUse; }
    bool empty() const { return bytesInUse() == 0; }

    // With the tick held.
    void write(const ToneEntry& entry);
    ToneEntry read();
    void clear();

  private:
    void putByte(std::uint8_t byte);
    std::uint8_t takeByte();

    std::array<std::uint8_t, kRingBytes> ring_{};
    std::size_t writePosition_ = 0;
    std::size_t readPosition_ = 0;
    std::atomic<std::size_t> bytesInUse_{0};
};

}  // namespace rumo
