#pragma once
// A record of what the tone output did, tick by tick: the entries the tick handler loaded,
// the tick that found the queue empty and stopped, and every reset. The tick handler runs on
// the audio thread on the host, so events travel through a fixed lock-free ring that the
// program thread drains into a sink at its waits and at the end.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>

namespace rumo {

enum class ToneEventKind : std::uint8_t { Note, Gap, Stop, Reset };

struct ToneEvent {
    ToneEventKind kind = ToneEventKind::Note;
    std::uint64_t tick = 0;
    // Only for Note and Gap: the entry that was loaded.
    std::uint16_t ticks = 0;
    std::uint16_t divisor = 0;
    friend bool operator==(const ToneEvent&, const ToneEvent&) = default;
};

class ToneEventSink {
  public:
    virtual ~ToneEventSink() = default;
    virtual void onToneEvent(const ToneEvent& event) = 0;
};

// One ring, one consumer (the program thread). Producers are the tick handler and
// resetOutput; they push only with the tick held, so never two at once.
class ToneLog {
  public:
    static constexpr std::size_t kCapacity = 4096;

    explicit ToneLog(ToneEventSink& sink) : sink_(sink) {}

    // Never blocks or allocates. A full ring drops the event and counts it.
    void push(const ToneEvent& event) noexcept;
    // Hands every event pushed so far to the sink, in order. Program thread only.
    void drain();
    std::uint64_t droppedEvents() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    ToneEventSink& sink_;
    std::array<ToneEvent, kCapacity> ring_{};
    std::atomic<std::uint64_t> head_{0};  // next slot to write
    std::atomic<std::uint64_t> tail_{0};  // next slot to read
    std::atomic<std::uint64_t> dropped_{0};
};

// "TICK note TICKS DIVISOR", "TICK gap TICKS DIVISOR", "TICK stop", "TICK reset".
std::string formatToneEvent(const ToneEvent& event);

// Writes one line per event.
class ToneLogWriter : public ToneEventSink {
  public:
    explicit ToneLogWriter(std::FILE* file) : file_(file) {}
    explicit ToneLogWriter(std::ostream& stream) : stream_(&stream) {}
    void onToneEvent(const ToneEvent& event) override;

    // The errno of the first write to the file that failed, 0 while all went well. The
    // program plays on after a failed write and reports it at its end; the lines after it
    // are not written, so the log never holds a gap in its middle.
    int writeError() const { return writeError_; }

  private:
    std::FILE* file_ = nullptr;
    std::ostream* stream_ = nullptr;
    int writeError_ = 0;
};

// Hands every event to two sinks, in order.
class ToneEventTee : public ToneEventSink {
  public:
    ToneEventTee(ToneEventSink& first, ToneEventSink& second) : first_(first), second_(second) {}
    void onToneEvent(const ToneEvent& event) override {
        first_.onToneEvent(event);
        second_.onToneEvent(event);
    }

  private:
    ToneEventSink& first_;
    ToneEventSink& second_;
};

}  // namespace rumo
