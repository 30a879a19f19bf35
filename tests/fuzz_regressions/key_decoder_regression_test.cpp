// Sequences the key decoder once got wrong: a parameter too long for an int, and a sequence
// longer than any key's, whose keys depended on how the bytes were read.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/common/key_presses.h"
#include "platform/host/terminal/terminal_input.h"

namespace rumo::platform {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<KeyPress> decodeWhole(std::string_view text) {
    KeyDecoder decoder;
    std::vector<KeyPress> keys = decoder.feed(bytesOf(text));
    for (const KeyPress& key : decoder.expire()) keys.push_back(key);
    return keys;
}

std::vector<KeyPress> decodeByteByByte(std::string_view text) {
    KeyDecoder decoder;
    std::vector<KeyPress> keys;
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (const KeyPress& key : decoder.feed(bytesOf(text.substr(i, 1)))) keys.push_back(key);
    }
    for (const KeyPress& key : decoder.expire()) keys.push_back(key);
    return keys;
}

TEST(KeyDecoderRegression, ParameterBeyondAnIntNamesNoKey) {
    // 2^32 + 1: wrapped around, it would read as 1, the Home key.
    const std::vector<KeyPress> keys = decodeWhole("\x1b[4294967297~a");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], *keyPressByName("a"));
}

TEST(KeyDecoderRegression, OverlongSequenceIsTheSameHoweverRead) {
    const std::string_view text = "\x1b[11111111111111111~";
    const std::vector<KeyPress> whole = decodeWhole(text);
    EXPECT_EQ(whole, decodeByteByByte(text));
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole[0], *keyPressByName("esc"));
}

}  // namespace
}  // namespace rumo::platform
