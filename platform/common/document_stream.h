#pragma once
// The bytes of a host document on their way to the program's reads: as stored, or converted
// from UTF-8 (see Utf8DocumentConverter), the choice made by the encoding asked for or, for
// `Auto`, by the document's first bytes. Memory stays the same however long the document is:
// the first bytes kept for the decision, one input chunk and its converted output.
//
// A regular file fills every read unless it ends, as a file does; a device or a FIFO returns
// what its source delivered, and its `Auto` decision rests on its first delivery alone, so
// that a pipe is not waited on until it has sent 64 KiB.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/common/text_conversion.h"

namespace rumo::platform {

// One read from the document's source: the bytes delivered (0 at its end), or a failure.
// A device's source may also come back with nothing and `interrupted` when its wait for
// bytes was woken (a key, a signal): that is not the end, and the read is asked again later.
struct SourceRead {
    std::size_t count = 0;
    bool failed = false;
    bool interrupted = false;
};
using DocumentSource = std::function<SourceRead(std::span<std::uint8_t>)>;

class DocumentStream {
  public:
    DocumentStream(DocumentEncoding encoding, bool device);

    // Reads the document's next bytes into `buffer` from `source`; fails only when the source
    // failed before any byte could be delivered, and is interrupted only when the source was
    // before any byte could be delivered (the bytes read so far stay kept for the next read).
    SourceRead read(const DocumentSource& source, std::span<std::uint8_t> buffer);

    // The encoding the document is read in, once decided (Auto until the first read).
    DocumentEncoding encoding() const { return encoding_; }

  private:
    static constexpr std::size_t kChunkBytes = 16 * 1024;

    // The outcome of a source read that delivered nothing, when it was no end.
    static SourceRead nothingYet(const SourceRead& part) {
        return {.count = 0, .failed = part.failed, .interrupted = part.interrupted};
    }
    SourceRead sniff(const DocumentSource& source);
    SourceRead readInput(const DocumentSource& source, std::span<std::uint8_t> buffer);
    SourceRead readStored(const DocumentSource& source, std::span<std::uint8_t> buffer);
    SourceRead readConverted(const DocumentSource& source, std::span<std::uint8_t> buffer);

    DocumentEncoding encoding_;
    bool device_;
    bool ended_ = false;
    // The bytes read to decide `Auto`, given out again before the source is read further.
    std::vector<std::uint8_t> replay_;
    std::size_t replayed_ = 0;
    Utf8DocumentConverter converter_;
    std::array<std::uint8_t, kChunkBytes> input_{};
    std::array<std::uint8_t, Utf8DocumentConverter::maxOutput(kChunkBytes)> pending_{};
    std::size_t pendingStart_ = 0;
    std::size_t pendingEnd_ = 0;
};

}  // namespace rumo::platform
