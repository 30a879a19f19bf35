#pragma once
// The bytes of a host document on their way to the program's reads: as stored, or converted
// from UTF-8 (see Utf8DocumentConverter), the choice made by the encoding asked for or, for
// `Auto`, by the document's first non-ASCII bytes (decideAutoEncoding). Memory stays the same
// however long the document is: the bytes held for the decision (at most twice
// kEncodingSniffBytes), one input chunk and its converted output.
//
// A regular file fills every read unless it ends, as a file does; a device or a FIFO returns
// what its source delivered. ASCII reads the same in both encodings, so under `Auto` it is
// given out as it comes, however late the first non-ASCII byte; only the bytes whose reading
// the decision changes are held for it, and a device's read waits for more of them only while
// its first non-ASCII character is incomplete.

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

// Where the bytes held for the decision of `Auto` end.
enum class HeldEnd {
    MoreToRead,   // a file that goes on: the decision may read further
    Delivered,    // all that a device has delivered so far: more may come, but is waited for
                  // only when nothing can be decided without it
    DocumentEnd,  // the document ends with them
};

// What `Auto` makes of the bytes held since the first one whose reading depends on it: a
// non-ASCII byte, or an LF without a CR before it (UTF-8 reads it as CR LF, Shift-JIS as it is
// stored). The first kEncodingSniffBytes from the first non-ASCII byte decide: UTF-8 when they
// are valid UTF-8, a sequence cut by their end counting as valid but one cut by the document's
// end not; a device's delivery decides as soon as it holds one whole non-ASCII character. An LF
// held before any non-ASCII byte waits for one while a file's next kEncodingSniffBytes come,
// a device's never: then the document's LFs are read as an ASCII document's are.
enum class AutoDecision {
    Wait,      // nothing is decided yet: read on
    AsciiLfs,  // still ASCII as far as the LF may wait: from here on every LF without a CR
               // before it becomes CR LF, whatever the non-ASCII bytes decide later
    Utf8,      // read the document as UTF-8
    ShiftJis,  // read the document as stored (its LFs completed after AsciiLfs)
};
AutoDecision decideAutoEncoding(std::span<const std::uint8_t> held, HeldEnd end);

class DocumentStream {
  public:
    DocumentStream(DocumentEncoding encoding, bool device);

    // Reads the document's next bytes into `buffer` from `source`; fails only when the source
    // failed before any byte could be delivered, and is interrupted only when the source was
    // before any byte could be delivered (the bytes read so far stay kept for the next read).
    SourceRead read(const DocumentSource& source, std::span<std::uint8_t> buffer);

    // The encoding the document is read in, once decided (Auto until then).
    DocumentEncoding encoding() const { return encoding_; }

  private:
    static constexpr std::size_t kChunkBytes = 16 * 1024;
    // The most bytes `Auto` holds: an LF's wait and the non-ASCII bytes that decide.
    static constexpr std::size_t kHeldBytes = 2 * kEncodingSniffBytes;

    // The outcome of a source read that delivered nothing, when it was no end.
    static SourceRead nothingYet(const SourceRead& part) {
        return {.count = 0, .failed = part.failed, .interrupted = part.interrupted};
    }
    std::size_t takePending(std::span<std::uint8_t> buffer);
    SourceRead readUndecided(const DocumentSource& source, std::span<std::uint8_t> buffer);
    void settle(HeldEnd end);
    SourceRead readInput(const DocumentSource& source, std::span<std::uint8_t> buffer);
    SourceRead readStored(const DocumentSource& source, std::span<std::uint8_t> buffer);
    SourceRead readConverted(const DocumentSource& source, std::span<std::uint8_t> buffer);
    std::size_t convert(std::span<const std::uint8_t> input, std::uint8_t* out);

    DocumentEncoding encoding_;
    bool device_;
    // Set under `Auto` once an LF without CR was given out as CR LF before the decision: a
    // Shift-JIS document then keeps its line ends alike to its end.
    bool completeLineFeeds_ = false;
    bool afterCarriageReturn_ = false;  // of the last byte converted with the LFs completed
    bool sourceEnded_ = false;
    bool converterFinished_ = false;
    // Bytes read from the source and not yet converted: under `Auto`, those before
    // `releasedTo_` read the same whatever is decided and are given out; the rest wait for the
    // decision. Once it is made, all of them are given out again before the source is read on.
    std::vector<std::uint8_t> held_;
    std::size_t heldFrom_ = 0;
    std::size_t releasedTo_ = 0;
    bool scanAfterCarriageReturn_ = false;  // the byte before releasedTo_ is a CR
    Utf8DocumentConverter converter_;
    std::array<std::uint8_t, kChunkBytes> input_{};
    std::array<std::uint8_t, Utf8DocumentConverter::maxOutput(kChunkBytes)> pending_{};
    std::size_t pendingStart_ = 0;
    std::size_t pendingEnd_ = 0;
};

}  // namespace rumo::platform
