/*
 * Carries the machine's calls from C++ to the worker's script and back: small EM_JS functions run
 * the JavaScript, and the methods below them convert the types. Counters and requests pass through
 * control words accessed with Atomics, while samples, keys, screens and document bytes pass
 * through the module's memory. A caller that wants to sleep reads wakeSequence, arms wakeAtFrame,
 * looks at its condition again and only then calls waitForWake with the sequence it read.
 */
#include "platform/browser/module/page_link_js.h"

#include <emscripten/emscripten.h>

#include <array>

// The worker's script keeps its side in globalThis.rumoWorker; the indices of the control words
// are those of web/link.js.
// clang-format off
EM_JS(int, rumo_js_played, (), { return Atomics.load(rumoWorker.control, rumoWorker.at.played); });
EM_JS(int, rumo_js_ring_frames, (), { return rumoWorker.ring.length; });
// HEAP16 counts in samples, so the byte address is halved: address 4096 is element 2048. subarray
// is a view of the module's memory, not a copy, and the caller reuses its buffer, so the samples
// must be taken before this returns.
EM_JS(void, rumo_js_write_frames, (const std::int16_t* frames, int count), {
    rumoWorker.writeFrames(HEAP16.subarray(frames >> 1, (frames >> 1) + count));
});
// The frame is stored before the flag, so a reader that sees the flag set does not find the frame
// of an earlier call.
EM_JS(void, rumo_js_wake_at, (int frame), {
    const w = rumoWorker;
    Atomics.store(w.control, w.at.wakeAt, frame);
    Atomics.store(w.control, w.at.wakeArmed, 1);
});
EM_JS(void, rumo_js_end_sound, (), { Atomics.store(rumoWorker.control, rumoWorker.at.state, 2); });
EM_JS(int, rumo_js_wake_sequence, (), { return Atomics.load(rumoWorker.control, rumoWorker.at.wake); });
// Returns at once when the wake word no longer equals seen, so a wake that came after the word was
// read is not slept through. It blocks the thread, which browsers allow in a worker but not on the
// page's main thread.
EM_JS(void, rumo_js_wait, (int seen, double timeoutMs), {
    Atomics.wait(rumoWorker.control, rumoWorker.at.wake, seen, timeoutMs);
});
EM_JS(double, rumo_js_now, (), { return performance.now(); });
EM_JS(int, rumo_js_keys_waiting, (), { return rumoWorker.keysWaiting() ? 1 : 0; });
EM_JS(int, rumo_js_take_key, (std::uint8_t* out, int capacity), {
    const record = rumoWorker.takeKey();
    if (record === null || record.length > capacity) return -1;
    HEAPU8.set(record, out);
    return record.length;
});
EM_JS(int, rumo_js_end_requested, (), {
    return Atomics.load(rumoWorker.control, rumoWorker.at.endRequest) !== 0 ? 1 : 0;
});
// slice copies the cells, since the array they come from is a local of showScreen and is gone once
// that returns.
EM_JS(void, rumo_js_show_screen, (const std::uint8_t* cells, int count, int lines, int cursor, int shown), {
    rumoWorker.showScreen(HEAPU8.slice(cells, cells + count), lines, cursor, shown !== 0);
});
EM_JS(void, rumo_js_show_title, (const char* title), { rumoWorker.showTitle(UTF8ToString(title)); });
EM_JS(double, rumo_js_document_size, (), { return rumoWorker.documentSize(); });
EM_JS(int, rumo_js_document_read, (double offset, std::uint8_t* out, int count), {
    const bytes = rumoWorker.readDocument(offset, count);
    if (bytes === null) return -1;
    HEAPU8.set(bytes, out);
    return bytes.length;
});
EM_JS(void, rumo_js_give, (int kind, const char* bytes, int length), {
    rumoWorker.give(kind, HEAPU8.slice(bytes, bytes + length));
});
EM_JS(void, rumo_js_progress, (double fraction), { rumoWorker.progress(fraction); });
// clang-format on

namespace rumo::platform {

std::uint32_t JsPageLink::playedFrames() {
    // The control word arrives signed; the cast restores the unsigned count, so -6 becomes
    // 4294967290. BrowserTone subtracts successive counts modulo 2^32, so a step from there to 5
    // still gives 11.
    return static_cast<std::uint32_t>(rumo_js_played());
}

std::uint32_t JsPageLink::ringFrames() {
    return static_cast<std::uint32_t>(rumo_js_ring_frames());
}

void JsPageLink::writeFrames(std::span<const std::int16_t> frames) {
    rumo_js_write_frames(frames.data(), static_cast<int>(frames.size()));
}

void JsPageLink::wakeAtFrame(std::uint32_t frame) {
    rumo_js_wake_at(static_cast<int>(frame));
}

void JsPageLink::endSound() {
    rumo_js_end_sound();
}

std::uint32_t JsPageLink::wakeSequence() {
    return static_cast<std::uint32_t>(rumo_js_wake_sequence());
}

void JsPageLink::waitForWake(std::uint32_t seen, double timeoutMs) {
    rumo_js_wait(static_cast<int>(seen), timeoutMs);
}

double JsPageLink::nowMs() {
    return rumo_js_now();
}

bool JsPageLink::keysWaiting() {
    return rumo_js_keys_waiting() != 0;
}

std::optional<PageKeyRecord> JsPageLink::takeKey() {
    // A record: its kind, the modifiers, the length of its text, then the text.
    std::array<std::uint8_t, 3 + 255> record{};
    const int length = rumo_js_take_key(record.data(), static_cast<int>(record.size()));
    // Catches both the -1 for no usable record and one shorter than its three leading bytes, which
    // would make the subtraction below wrap.
    if (length < 3) return std::nullopt;
    // The stated length is held to the bytes that came: a record of 8 bytes that claims 10 of text
    // gives 5.
    const std::size_t textLength =
        std::min<std::size_t>(record[2], static_cast<std::size_t>(length) - 3);
    return PageKeyRecord{
        .kind = record[0] == 2 ? PageKeyRecord::Kind::Text : PageKeyRecord::Kind::Key,
        .modifiers = record[1],
        .text = std::string(reinterpret_cast<const char*>(record.data() + 3), textLength)};
}

bool JsPageLink::endRequested() {
    return rumo_js_end_requested() != 0;
}

void JsPageLink::showScreen(const PageScreen& screen) {
    // Three bytes a cell: the character word, low byte first, and the attribute.
    std::array<std::uint8_t, 3 * kScreenColumns * kMaxScreenRows> cells{};
    for (std::size_t index = 0; index < screen.memory->size(); ++index) {
        const TextCell& cell = (*screen.memory)[index];
        cells[3 * index] = static_cast<std::uint8_t>(cell.character & 0xFF);
        cells[3 * index + 1] = static_cast<std::uint8_t>(cell.character >> 8);
        cells[3 * index + 2] = cell.attribute;
    }
    rumo_js_show_screen(cells.data(), static_cast<int>(cells.size()), screen.lines,
                        screen.cursorAddress, screen.cursorShown ? 1 : 0);
}

void JsPageLink::showTitle(const std::string& utf8Title) {
    rumo_js_show_title(utf8Title.c_str());
}

std::uint64_t JsPageDocument::size() {
    return static_cast<std::uint64_t>(rumo_js_document_size());
}

std::optional<std::size_t> JsPageDocument::read(std::uint64_t offset,
                                                std::span<std::uint8_t> buffer) {
    // A double holds whole offsets exactly up to 2^53, where an int would end at 2 GiB.
    const int count = rumo_js_document_read(static_cast<double>(offset), buffer.data(),
                                            static_cast<int>(buffer.size()));
    if (count < 0) return std::nullopt;
    return static_cast<std::size_t>(count);
}

void giveToPage(PageResult kind, std::string_view bytes) {
    // The length goes along because the bytes may contain zeros, as WAV samples do. The script
    // gets a copy, so the caller can refill its block straight away.
    rumo_js_give(static_cast<int>(kind), bytes.data(), static_cast<int>(bytes.size()));
}

void reportProgress(double fraction) {
    rumo_js_progress(fraction);
}

}  // namespace rumo::platform
