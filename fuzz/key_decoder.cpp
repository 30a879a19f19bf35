// Terminal input bytes through the host's key decoder. However the bytes are split into
// reads, the decoder must give the same keys (it holds an open sequence until more bytes
// or the timeout decide it); after the timeout nothing is held.
//
// Input: one byte choosing the size of the reads of the second pass, then the bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/common/keyboard_bios.h"
#include "platform/host/terminal/terminal_input.h"

namespace {

using namespace rumo;
using fuzz::require;

std::vector<platform::KeyPress> decodeInReads(std::span<const std::uint8_t> bytes,
                                              std::size_t readSize) {
    platform::KeyDecoder decoder;
    std::vector<platform::KeyPress> keys;
    for (std::size_t start = 0; start < bytes.size(); start += readSize) {
        const std::size_t count = std::min(readSize, bytes.size() - start);
        const std::vector<platform::KeyPress> some = decoder.feed(bytes.subspan(start, count));
        keys.insert(keys.end(), some.begin(), some.end());
    }
    const std::vector<platform::KeyPress> rest = decoder.expire();
    keys.insert(keys.end(), rest.begin(), rest.end());
    require(!decoder.pending(), "bytes still held after the timeout");
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t readSize = static_cast<std::size_t>(data[0] % 8) + 1;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const std::vector<platform::KeyPress> whole = decodeInReads(bytes, bytes.size() + 1);
    const std::vector<platform::KeyPress> split = decodeInReads(bytes, readSize);
    require(whole == split, "keys depend on how the bytes were read",
            static_cast<long long>(readSize));
    require(whole.size() <= bytes.size(), "more keys than bytes",
            static_cast<long long>(whole.size()));
    return 0;
}
