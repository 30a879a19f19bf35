#pragma once
// The system's string: a counted string of bytes (Shift-JIS text), 0 to 32767 bytes long.
// Positions in the operations of the document subsystem are 1-based; the accessors here are
// plain 0-based container access.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rumo {

class ByteString {
  public:
    static constexpr std::size_t kMaxLength = 32767;

    ByteString() = default;
    // Texts are byte-for-byte Shift-JIS; a literal must already be in that encoding.
    ByteString(std::string_view bytes) : bytes_(bytes) {}  // NOLINT(google-explicit-constructor)
    ByteString(const char* bytes) : bytes_(bytes) {}       // NOLINT(google-explicit-constructor)

    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::uint8_t operator[](std::size_t index) const {
        return static_cast<std::uint8_t>(bytes_[index]);
    }
    std::string_view view() const { return bytes_; }
    const std::string& str() const { return bytes_; }
    std::string& str() { return bytes_; }

    void push(std::uint8_t byte) { bytes_.push_back(static_cast<char>(byte)); }

    friend bool operator==(const ByteString&, const ByteString&) = default;

  private:
    std::string bytes_;
};

}  // namespace rumo
