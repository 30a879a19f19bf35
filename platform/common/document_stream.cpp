/*
 * Reads a document while working out whether it is UTF-8 or Shift-JIS, passing its bytes through a
 * chain of buffers. While the encoding is Auto, read goes through readUndecided, which collects
 * source bytes in held_, lets settle mark how many of them may go out, and converts those into
 * pending_. Once settle has fixed the encoding, the same call carries on in readStored or
 * readConverted. Both take what is left in pending_, then in held_ through readInput, and only
 * then ask the source, so the order of the bytes survives the switch. A count of 0 without a flag
 * means the end.
 */
#include "platform/common/document_stream.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/char_codes.h"

namespace rumo::platform {

// Keeps no state: settle calls it again with the waiting bytes as they grow, and each call judges
// them from the start.
AutoDecision decideAutoEncoding(std::span<const std::uint8_t> held, HeldEnd end) {
    if (held.empty()) return end == HeldEnd::DocumentEnd ? AutoDecision::Utf8 : AutoDecision::Wait;
    const std::size_t firstNonAscii = static_cast<std::size_t>(
        std::find_if(held.begin(), held.end(), [](std::uint8_t byte) { return byte >= 0x80; }) -
        held.begin());
    // A non-ASCII byte beyond the LF's reach counts like none at all. After AsciiLfs, settle
    // releases the LFs and asks again with that byte at the front.
    if (firstNonAscii == held.size() || firstNonAscii >= kEncodingSniffBytes) {
        // An LF waits, and no non-ASCII byte has come within its reach.
        if (firstNonAscii == held.size() && end == HeldEnd::DocumentEnd) {
            return AutoDecision::Utf8;  // an ASCII document
        }
        if (firstNonAscii == held.size() && end == HeldEnd::MoreToRead &&
            held.size() < kEncodingSniffBytes) {
            return AutoDecision::Wait;
        }
        // Reached when a device delivered only ASCII behind the LF, or when the LF has waited its
        // full kEncodingSniffBytes.
        return AutoDecision::AsciiLfs;
    }
    // The window starts at the non-ASCII byte, not at the LF before it, so a long wait for that
    // byte does not shorten the evidence.
    std::span<const std::uint8_t> window = held.subspan(firstNonAscii);
    const bool full = window.size() >= kEncodingSniffBytes;
    window = window.first(std::min(window.size(), kEncodingSniffBytes));
    bool wholeCharacter = false;
    for (std::size_t index = 0; index < window.size();) {
        if (window[index] < 0x80) {
            ++index;
            continue;
        }
        const Utf8Character character = decodeUtf8Character(window.subspan(index));
        // The bytes stop inside a character. From a device, E3 81 82 E3 holds one whole character
        // and gives Utf8, while E3 81 alone gives Wait.
        if (character.cut) {
            if (full) return AutoDecision::Utf8;
            if (end == HeldEnd::DocumentEnd) return AutoDecision::ShiftJis;
            return end == HeldEnd::Delivered && wholeCharacter ? AutoDecision::Utf8
                                                               : AutoDecision::Wait;
        }
        // One invalid sequence is enough, without a full window: the Shift-JIS pair 82 A0 is
        // settled at its first byte, which cannot begin a UTF-8 character.
        if (!character.codePoint) return AutoDecision::ShiftJis;
        wholeCharacter = true;
        index += character.length;
    }
    return full || end != HeldEnd::MoreToRead ? AutoDecision::Utf8 : AutoDecision::Wait;
}

DocumentStream::DocumentStream(DocumentEncoding encoding, bool device)
    : encoding_(encoding), device_(device) {}

// Copies as much converted output as fits. Unless it fills the buffer, pending_ is empty
// afterwards, and the callers rely on that when they overwrite it from index 0.
std::size_t DocumentStream::takePending(std::span<std::uint8_t> buffer) {
    const std::size_t count = std::min(buffer.size(), pendingEnd_ - pendingStart_);
    std::memcpy(buffer.data(), pending_.data() + pendingStart_, count);
    pendingStart_ += count;
    return count;
}

// `out` needs room for twice the input in the Shift-JIS branch, where each LF may become two
// bytes.
std::size_t DocumentStream::convert(std::span<const std::uint8_t> input, std::uint8_t* out) {
    if (encoding_ != DocumentEncoding::ShiftJis) {
        // Before the decision only ASCII is given out, through the UTF-8 conversion, so that
        // it knows what went before if UTF-8 is decided.
        if (encoding_ == DocumentEncoding::Auto && !input.empty()) {
            // Keeps the flag right for the Shift-JIS loop below: if the last chunk before the
            // decision ended in CR, an LF opening the next one must not get a second CR.
            afterCarriageReturn_ = input.back() == char_code::kCarriageReturn;
        }
        return converter_.convert(input, out);
    }
    // Shift-JIS whose LFs are completed as the ASCII before the decision had them.
    std::uint8_t* const start = out;
    for (const std::uint8_t byte : input) {
        if (byte == char_code::kLineFeed && !afterCarriageReturn_) {
            *out++ = char_code::kCarriageReturn;
        }
        afterCarriageReturn_ = byte == char_code::kCarriageReturn;
        *out++ = byte;
    }
    return static_cast<std::size_t>(out - start);
}

// Moves releasedTo_ forward over bytes that read alike in both encodings, then tries to decide on
// the rest. It goes round again only after AsciiLfs, which can happen once: from then on only a
// non-ASCII byte stops the scan.
void DocumentStream::settle(HeldEnd end) {
    for (;;) {
        // The ASCII before the first byte whose reading waits for the decision is given out.
        std::size_t at = releasedTo_;
        // Carried over from the previous scan, so a CR LF split between two source reads is still
        // seen as a pair.
        bool afterCarriageReturn = scanAfterCarriageReturn_;
        for (; at < held_.size(); ++at) {
            const std::uint8_t byte = held_[at];
            if (byte >= 0x80) break;
            if (byte == char_code::kLineFeed && !afterCarriageReturn && !completeLineFeeds_) break;
            afterCarriageReturn = byte == char_code::kCarriageReturn;
        }
        releasedTo_ = at;
        scanAfterCarriageReturn_ = afterCarriageReturn;
        const std::span<const std::uint8_t> waiting = std::span(held_).subspan(releasedTo_);
        // At the document's end an empty rest still goes to the decision, which answers Utf8.
        // Without that the encoding would stay Auto and readUndecided would not leave its loop.
        if (waiting.empty() && end != HeldEnd::DocumentEnd) return;
        switch (decideAutoEncoding(waiting, end)) {
            case AutoDecision::Wait:
                return;
            case AutoDecision::AsciiLfs:
                completeLineFeeds_ = true;
                continue;
            case AutoDecision::Utf8:
                encoding_ = DocumentEncoding::Utf8;
                break;
            case AutoDecision::ShiftJis:
                encoding_ = DocumentEncoding::ShiftJis;
                break;
        }
        releasedTo_ = held_.size();
        return;
    }
}

SourceRead DocumentStream::readUndecided(const DocumentSource& source,
                                         std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (encoding_ == DocumentEncoding::Auto) {
        filled += takePending(buffer.subspan(filled));
        // A device's bytes go out as soon as there are some, since another source read could wait.
        if (filled == buffer.size() || (device_ && filled > 0)) break;
        if (heldFrom_ < releasedTo_) {
            const std::size_t count = std::min(kChunkBytes, releasedTo_ - heldFrom_);
            pendingStart_ = 0;
            pendingEnd_ = convert(std::span(held_).subspan(heldFrom_, count), pending_.data());
            heldFrom_ += count;
            continue;
        }
        // All that may be given out is: read on behind the bytes that wait (a decision always
        // comes before they fill kHeldBytes). A file fills a whole chunk first, so that the
        // decision looks at the waiting bytes a few times, however the file delivers them.
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(heldFrom_));
        releasedTo_ -= heldFrom_;
        heldFrom_ = 0;
        const std::size_t before = held_.size();
        // With no room left, the source would be asked for 0 bytes and its count of 0 taken for
        // the document's end.
        assert(before < kHeldBytes);
        const std::size_t room = std::min(kChunkBytes, kHeldBytes - before);
        held_.resize(before + room);
        SourceRead part;
        std::size_t got = 0;
        for (;;) {
            part = source(std::span(held_).subspan(before + got, room - got));
            if (part.failed || part.interrupted) break;
            got += part.count;
            if (device_ || part.count == 0 || got == room) break;
        }
        // Cuts off the unused room before anything else, or its zero bytes would be scanned as
        // ASCII text.
        held_.resize(before + got);
        if (part.failed || part.interrupted) {
            // The bytes held earlier stay in held_ for the next call. If this round did get some
            // bytes, they are settled first and the failure or interruption is not reported.
            if (got == 0) return filled > 0 ? SourceRead{.count = filled} : nothingYet(part);
        } else if (part.count == 0) {
            sourceEnded_ = true;
        }
        settle(sourceEnded_ ? HeldEnd::DocumentEnd
               : device_    ? HeldEnd::Delivered
                            : HeldEnd::MoreToRead);
    }
    return {.count = filled};
}

SourceRead DocumentStream::readInput(const DocumentSource& source, std::span<std::uint8_t> buffer) {
    if (heldFrom_ < held_.size()) {
        const std::size_t count = std::min(buffer.size(), held_.size() - heldFrom_);
        std::memcpy(buffer.data(), held_.data() + heldFrom_, count);
        heldFrom_ += count;
        // With held_ emptied and the indexes at 0, later calls go straight to the source.
        if (heldFrom_ == held_.size()) {
            held_ = {};
            heldFrom_ = 0;
            releasedTo_ = 0;
        }
        return {.count = count};
    }
    // An end met before the decision is remembered, so the source is not asked again after it.
    if (sourceEnded_) return {};
    return source(buffer);
}

SourceRead DocumentStream::read(const DocumentSource& source, std::span<std::uint8_t> buffer) {
    if (buffer.empty()) return {};
    std::size_t filled = 0;
    if (encoding_ == DocumentEncoding::Auto) {
        const SourceRead undecided = readUndecided(source, buffer);
        // Still Auto means the buffer is full or a device has delivered something. Otherwise the
        // encoding is now known, and a count of 0 is not the end but a reason to read on below.
        if (undecided.failed || undecided.interrupted || encoding_ == DocumentEncoding::Auto) {
            return undecided;
        }
        filled = undecided.count;
        if (filled == buffer.size() || (device_ && filled > 0)) return {.count = filled};
    }
    const std::span<std::uint8_t> rest = buffer.subspan(filled);
    // Shift-JIS takes the converting path too once an LF has been completed, so that the remaining
    // LFs are completed as well.
    const SourceRead decided = encoding_ == DocumentEncoding::ShiftJis && !completeLineFeeds_
                                   ? readStored(source, rest)
                                   : readConverted(source, rest);
    // Bytes already in the buffer outrank the failure: they are reported as a plain shorter read.
    if (filled > 0 && (decided.failed || decided.interrupted)) return {.count = filled};
    return filled > 0 ? SourceRead{.count = filled + decided.count} : decided;
}

SourceRead DocumentStream::readStored(const DocumentSource& source,
                                      std::span<std::uint8_t> buffer) {
    // A device returns what it has; a file fills the read unless it ends, the held bytes and
    // the file's next ones together.
    std::size_t filled = takePending(buffer);
    while (filled < buffer.size() && !(device_ && filled > 0)) {
        const SourceRead part = readInput(source, buffer.subspan(filled));
        if (part.failed || part.interrupted) {
            return filled > 0 ? SourceRead{.count = filled} : nothingYet(part);
        }
        if (part.count == 0) break;
        filled += part.count;
    }
    return {.count = filled};
}

SourceRead DocumentStream::readConverted(const DocumentSource& source,
                                         std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    // Goes round until there is output or the end, because a chunk that converts to nothing yet
    // must not be returned as a count of 0.
    for (;;) {
        filled += takePending(buffer.subspan(filled));
        if (filled == buffer.size() || converterFinished_ || (device_ && filled > 0)) {
            return {.count = filled};
        }
        // Output can still outgrow the buffer: with 4 bytes free, "A LF B LF" becomes 6 bytes, of
        // which 4 are copied and 2 stay in pending_ for the next read.
        const std::size_t wanted = std::min(buffer.size() - filled, kChunkBytes);
        const SourceRead input = readInput(source, std::span(input_).first(wanted));
        if (input.failed || input.interrupted) {
            return filled > 0 ? SourceRead{.count = filled} : nothingYet(input);
        }
        pendingStart_ = 0;
        if (input.count == 0) {
            // Set before the last round, which gives out what finish wrote. Later calls then stop
            // at the check above, and finish runs only once.
            converterFinished_ = true;
            pendingEnd_ =
                encoding_ == DocumentEncoding::Utf8 ? converter_.finish(pending_.data()) : 0;
        } else {
            pendingEnd_ = convert(std::span(input_).first(input.count), pending_.data());
        }
    }
}

}  // namespace rumo::platform
