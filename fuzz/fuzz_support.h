#pragma once
// What every fuzz target shares: a failed invariant stops the run with a message (libFuzzer
// then keeps the input), and a small reader that splits one input into the pieces a target
// feeds to the program one after the other.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "runtime/error.h"

// Marks a target's own checks: their branches are not the program's, and tracing them for
// the fuzzer's coverage costs more than the run they check while guiding it nowhere.
#if defined(__clang__)
#define RUMO_FUZZ_CHECK __attribute__((no_sanitize("coverage")))
#else
#define RUMO_FUZZ_CHECK
#endif

namespace rumo::fuzz {

[[noreturn]] inline void fail(const char* what, long long detail = 0) {
    std::fprintf(stderr, "fuzz invariant broken: %s (%lld)\n", what, detail);
    std::abort();
}

inline void require(bool holds, const char* what, long long detail = 0) {
    if (!holds) fail(what, detail);
}

inline bool oneOf(ErrorCode code, std::initializer_list<ErrorCode> codes) {
    for (ErrorCode allowed : codes) {
        if (code == allowed) return true;
    }
    return false;
}

// Takes an input apart from its front: single bytes as options, then pieces.
class InputReader {
  public:
    InputReader(const std::uint8_t* data, std::size_t size)
        : bytes_(reinterpret_cast<const char*>(data), size) {}

    bool done() const { return position_ >= bytes_.size(); }
    // The next byte, 0 once the input is used up.
    std::uint8_t byte() { return done() ? 0 : static_cast<std::uint8_t>(bytes_[position_++]); }
    // Everything not yet taken.
    std::string rest() {
        std::string text(bytes_.substr(done() ? bytes_.size() : position_));
        position_ = bytes_.size();
        return text;
    }
    // The bytes up to the next separator (which is consumed), or to the end.
    std::string upTo(char separator) {
        if (done()) return {};
        std::size_t end = bytes_.find(separator, position_);
        if (end == std::string_view::npos) end = bytes_.size();
        std::string piece(bytes_.substr(position_, end - position_));
        position_ = end + 1;
        return piece;
    }
    // A piece led by its length byte.
    std::string counted(std::size_t length) {
        std::size_t available = done() ? 0 : bytes_.size() - position_;
        if (length > available) length = available;
        std::string piece(bytes_.substr(position_, length));
        position_ += length;
        return piece;
    }

  private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

}  // namespace rumo::fuzz
