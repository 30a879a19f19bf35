#include "platform/common/document_stream.h"

#include <algorithm>
#include <cstring>

namespace rumo::platform {

DocumentStream::DocumentStream(DocumentEncoding encoding, bool device)
    : encoding_(encoding), device_(device) {}

SourceRead DocumentStream::sniff(const DocumentSource& source) {
    replay_.resize(kEncodingSniffBytes);
    std::size_t got = 0;
    do {
        const SourceRead part = source(std::span(replay_).subspan(got));
        if (part.failed || part.interrupted) {
            if (got == 0) {
                // Nothing to decide on yet: the decision waits for the next read.
                replay_.clear();
                return nothingYet(part);
            }
            break;
        }
        if (part.count == 0) break;
        got += part.count;
    } while (!device_ && got < replay_.size());
    replay_.resize(got);
    // A sequence cut by the end of the sniffed bytes does not count against UTF-8: more may
    // follow, and a UTF-8 document cut short is still better read as UTF-8.
    encoding_ = isValidUtf8(replay_, true) ? DocumentEncoding::Utf8 : DocumentEncoding::ShiftJis;
    return {.count = got, .failed = false, .interrupted = false};
}

SourceRead DocumentStream::readInput(const DocumentSource& source, std::span<std::uint8_t> buffer) {
    if (replayed_ < replay_.size()) {
        const std::size_t count = std::min(buffer.size(), replay_.size() - replayed_);
        std::memcpy(buffer.data(), replay_.data() + replayed_, count);
        replayed_ += count;
        return {count, false};
    }
    return source(buffer);
}

SourceRead DocumentStream::read(const DocumentSource& source, std::span<std::uint8_t> buffer) {
    if (encoding_ == DocumentEncoding::Auto) {
        const SourceRead sniffed = sniff(source);
        if (sniffed.failed || sniffed.interrupted) return sniffed;
    }
    if (buffer.empty()) return {0, false};
    return encoding_ == DocumentEncoding::Utf8 ? readConverted(source, buffer)
                                               : readStored(source, buffer);
}

SourceRead DocumentStream::readStored(const DocumentSource& source,
                                      std::span<std::uint8_t> buffer) {
    // A device returns what it has; a file fills the read unless it ends, the sniffed bytes
    // and the file's next ones together.
    std::size_t filled = 0;
    do {
        const SourceRead part = readInput(source, buffer.subspan(filled));
        if (part.failed || part.interrupted) {
            return filled > 0 ? SourceRead{.count = filled} : nothingYet(part);
        }
        if (part.count == 0) break;
        filled += part.count;
    } while (!device_ && filled < buffer.size());
    return {filled, false};
}

SourceRead DocumentStream::readConverted(const DocumentSource& source,
                                         std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    for (;;) {
        const std::size_t take = std::min(buffer.size() - filled, pendingEnd_ - pendingStart_);
        std::memcpy(buffer.data() + filled, pending_.data() + pendingStart_, take);
        filled += take;
        pendingStart_ += take;
        if (filled == buffer.size() || ended_ || (device_ && filled > 0)) return {filled, false};

        const std::size_t wanted = std::min(buffer.size() - filled, kChunkBytes);
        const SourceRead input = readInput(source, std::span(input_).first(wanted));
        if (input.failed || input.interrupted) {
            return filled > 0 ? SourceRead{.count = filled} : nothingYet(input);
        }
        pendingStart_ = 0;
        if (input.count == 0) {
            ended_ = true;
            pendingEnd_ = converter_.finish(pending_.data());
        } else {
            pendingEnd_ = converter_.convert(std::span(input_).first(input.count), pending_.data());
        }
    }
}

}  // namespace rumo::platform
