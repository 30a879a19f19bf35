#pragma once
// A page for the machine in a browser to run against in the tests: an audio worklet that plays
// the ring at 48 frames a millisecond of a clock that moves only while the machine waits, keys
// typed at chosen moments of that clock, an end asked for at one, and a record of everything
// the machine wrote and showed. The document is bytes in memory, or one that cannot be read.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/page_link.h"

namespace rumo::testing {

class FakePage : public platform::PageLink {
  public:
    static constexpr double kFramesPerMs = 48;
    static constexpr double kNever = std::numeric_limits<double>::infinity();

    struct TimedKey {
        double atMs;
        platform::PageKeyRecord record;
    };

    // The worklet: whether it plays at all, and how long it waits for its first frames.
    bool workletPlays = true;
    std::uint32_t startFrames = 2048;
    std::deque<TimedKey> keys;
    double endRequestAtMs = kNever;

    // What the machine did.
    std::vector<std::int16_t> written;
    std::uint64_t mostAhead = 0;
    std::uint64_t underrunFrames = 0;
    int waits = 0;
    bool soundEnded = false;
    std::vector<std::string> titles;
    int screensShown = 0;
    platform::TextMemory lastScreen{};
    double now = 0;

    std::uint32_t playedFrames() override { return static_cast<std::uint32_t>(played_); }
    std::uint32_t ringFrames() override { return 16384; }
    void writeFrames(std::span<const std::int16_t> frames) override {
        written.insert(written.end(), frames.begin(), frames.end());
        mostAhead = std::max<std::uint64_t>(mostAhead, written.size() - played_);
    }
    void wakeAtFrame(std::uint32_t frame) override { wakeAt_ = frame; }
    void endSound() override { soundEnded = true; }

    std::uint32_t wakeSequence() override { return sequence_; }
    void waitForWake(std::uint32_t seen, double timeoutMs) override {
        ++waits;
        if (seen != sequence_) return;
        // The clock runs to the first of: the timeout, the frame asked for, a key, the end.
        double until = now + timeoutMs;
        if (workletPlays && started() && wakeAt_ > played_) {
            until = std::min(until, now + static_cast<double>(wakeAt_ - played_) / kFramesPerMs);
        }
        if (!keys.empty()) until = std::min(until, std::max(now, keys.front().atMs));
        if (endRequestAtMs > now) until = std::min(until, endRequestAtMs);
        advanceTo(until);
        ++sequence_;
    }
    double nowMs() override { return now; }

    bool keysWaiting() override { return !keys.empty() && keys.front().atMs <= now; }
    std::optional<platform::PageKeyRecord> takeKey() override {
        if (!keysWaiting()) return std::nullopt;
        platform::PageKeyRecord record = keys.front().record;
        keys.pop_front();
        return record;
    }
    bool endRequested() override { return now >= endRequestAtMs; }

    void showScreen(const platform::PageScreen& screen) override {
        ++screensShown;
        lastScreen = *screen.memory;
    }
    void showTitle(const std::string& title) override { titles.push_back(title); }

    std::uint64_t played() const { return played_; }

  private:
    bool started() const { return written.size() >= startFrames || played_ > 0 || soundEnded; }

    void advanceTo(double untilMs) {
        if (untilMs <= now) return;
        if (workletPlays && started()) {
            const auto frames = static_cast<std::uint64_t>((untilMs - now) * kFramesPerMs);
            const std::uint64_t playable =
                std::min<std::uint64_t>(frames, written.size() - played_);
            if (!soundEnded) underrunFrames += frames - playable;
            played_ += playable;
        }
        now = untilMs;
    }

    std::uint64_t played_ = 0;
    std::uint64_t wakeAt_ = 0;
    std::uint32_t sequence_ = 0;
};

class BytesDocument : public platform::PageDocument {
  public:
    explicit BytesDocument(std::string bytes, bool readable = true)
        : bytes_(std::move(bytes)), readable_(readable) {}
    std::uint64_t size() override { return bytes_.size(); }
    std::optional<std::size_t> read(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        ++reads;
        if (!readable_) return std::nullopt;
        if (offset >= bytes_.size()) return 0;
        const std::size_t count =
            std::min<std::size_t>(buffer.size(), bytes_.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer.data(), bytes_.data() + offset, count);
        return count;
    }
    int reads = 0;

  private:
    std::string bytes_;
    bool readable_;
};

}  // namespace rumo::testing
