#pragma once
// The page as the machine in a browser reaches it from the worker its program runs on: the
// ring of samples the page's audio worklet plays and the count of frames it has played, the
// word every wait sleeps on, the keys typed into the page, an end asked for by the page, and
// what the page shows (the screen memory and the title). In the browser these are shared
// memory and messages (page_link_js.cpp); the tests give a fake of their own.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/text_screen.h"

namespace rumo::platform {

// One entry the page wrote into its key ring: a key by its name in the page's keyboard
// events ("ArrowUp", "F1", or a letter typed with CTRL or Alt), or text typed or composed by
// an input method, with the modifier keys held.
struct PageKeyRecord {
    enum class Kind : std::uint8_t { Key = 1, Text = 2 };
    Kind kind = Kind::Key;
    std::uint8_t modifiers = 0;  // page_keys.h's bits
    std::string text;            // the key's name, or the text as UTF-8
    friend bool operator==(const PageKeyRecord&, const PageKeyRecord&) = default;
};

// The screen as the page draws it: the memory and the display controller's state.
struct PageScreen {
    const TextMemory* memory = nullptr;
    int lines = kMaxScreenRows;
    int cursorAddress = 0;
    bool cursorShown = false;
};

class PageLink {
  public:
    virtual ~PageLink() = default;

    // The sound. Frames the worklet has taken from the ring since the play began, counted
    // modulo 2^32.
    virtual std::uint32_t playedFrames() = 0;
    // The ring's size in frames: never more than this may be written ahead of playedFrames.
    virtual std::uint32_t ringFrames() = 0;
    // Appends the frames after those written so far.
    virtual void writeFrames(std::span<const std::int16_t> frames) = 0;
    // Asks the worklet to advance the wake sequence once it has played up to this frame
    // (modulo 2^32), so that a waiting program sleeps until there is room again.
    virtual void wakeAtFrame(std::uint32_t frame) = 0;
    // Everything is written: the ring plays out, and the silence after it is no underrun.
    virtual void endSound() = 0;

    // The wait. The sequence advances at every key, end request and frame asked for.
    virtual std::uint32_t wakeSequence() = 0;
    // Sleeps while the sequence is still `seen`, for at most timeoutMs.
    virtual void waitForWake(std::uint32_t seen, double timeoutMs) = 0;
    // A monotonic clock in milliseconds.
    virtual double nowMs() = 0;

    // The keys: whether a record waits, and the next one.
    virtual bool keysWaiting() = 0;
    virtual std::optional<PageKeyRecord> takeKey() = 0;
    // True once the page has asked the play to end in order (another document is to play).
    virtual bool endRequested() = 0;

    // What the page shows.
    virtual void showScreen(const PageScreen& screen) = 0;
    virtual void showTitle(const std::string& utf8Title) = 0;
};

// The document's bytes, as the page holds them (a dropped file, a picked one, pasted text or
// the program's own RUMO.DOC), read where and when the program asks for them.
class PageDocument {
  public:
    virtual ~PageDocument() = default;
    virtual std::uint64_t size() = 0;
    // Reads up to buffer.size() bytes at the offset; the count read (0 at the end), or nothing
    // when the bytes cannot be read (the file went away, or is a folder).
    virtual std::optional<std::size_t> read(std::uint64_t offset,
                                            std::span<std::uint8_t> buffer) = 0;
};

}  // namespace rumo::platform
