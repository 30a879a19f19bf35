#pragma once
// Where one of the console's escape sequences ends, for every reader of the console's output
// (the console driver acts on it, the plain text for a pipe leaves it out): the first byte
// after ESC introduces the sequence, whatever it is; a byte from 40h to 7Eh after that ends
// it; a sequence longer than any the console knows ends unread after 16 bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rumo::platform {

class EscapeSequence {
  public:
    enum class Step {
        Open,      // the sequence goes on
        Complete,  // the byte ended it: text() holds it
        Dropped,   // too long: it ended unread
    };

    bool open() const { return open_; }
    // After an ESC.
    void begin() {
        text_.clear();
        open_ = true;
    }
    // The next byte of an open sequence.
    Step take(std::uint8_t byte) {
        text_.push_back(static_cast<char>(byte));
        const bool final = text_.size() > 1 && byte >= 0x40 && byte <= 0x7E;
        if (!final && text_.size() < kLongestSequence) return Step::Open;
        open_ = false;
        return final ? Step::Complete : Step::Dropped;
    }
    // The bytes after ESC of the sequence last completed.
    std::string_view text() const { return text_; }

  private:
    static constexpr std::size_t kLongestSequence = 16;
    std::string text_;
    bool open_ = false;
};

}  // namespace rumo::platform
