/*
 * Builds a mono 16-bit PCM header from the frame count, and separately turns samples into the
 * bytes that follow it. The header depends on the final count, so a caller that streams samples
 * must leave room for it or join the two afterwards.
 */
#include "platform/browser/wav_file.h"

#include <cstring>

namespace rumo::platform {
namespace {

constexpr std::size_t kWavHeaderBytes = 44;
// An 8-byte chunk head and 28 bytes of content: three 8-byte sizes and a 4-byte table length.
constexpr std::size_t kDs64Bytes = 36;

void put(std::vector<std::uint8_t>& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

// Writes the lowest byte first and drops whatever lies above the given width: 44 in four bytes is
// 2C 00 00 00.
void putLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> wavHeader(std::uint32_t sampleRateHz, std::uint64_t frames,
                                    std::uint64_t sizeLimit) {
    constexpr std::uint16_t kChannels = 1;
    constexpr std::uint16_t kBytesPerSample = 2;
    const std::uint64_t dataBytes = frames * kBytesPerSample;
    const std::uint64_t wavSize = kWavHeaderBytes + dataBytes;
    // The choice rests on the plain WAV's size, without the ds64 chunk that RF64 would add.
    const bool rf64 = wavSize > sizeLimit;
    std::vector<std::uint8_t> header;
    if (rf64) {
        // The 32-bit sizes say 0xFFFFFFFF; the ds64 chunk after "WAVE" holds the real ones.
        put(header, "RF64");
        putLittleEndian(header, 0xFFFFFFFF, 4);
        put(header, "WAVEds64");
        putLittleEndian(header, 28, 4);
        // The size leaves out the first 8 bytes of the file: 1000 frames give 2044 + 36 - 8 =
        // 2072.
        putLittleEndian(header, wavSize + kDs64Bytes - 8, 8);
        putLittleEndian(header, dataBytes, 8);
        putLittleEndian(header, frames, 8);
        putLittleEndian(header, 0, 4);  // no table of other chunks' sizes
    } else {
        put(header, "RIFF");
        putLittleEndian(header, wavSize - 8, 4);
        put(header, "WAVE");
    }
    put(header, "fmt ");
    putLittleEndian(header, 16, 4);
    putLittleEndian(header, 1, 2);  // PCM
    putLittleEndian(header, kChannels, 2);
    putLittleEndian(header, sampleRateHz, 4);
    putLittleEndian(header, std::uint64_t{sampleRateHz} * kChannels * kBytesPerSample, 4);
    putLittleEndian(header, kChannels * kBytesPerSample, 2);
    putLittleEndian(header, 8 * kBytesPerSample, 2);
    put(header, "data");
    putLittleEndian(header, rf64 ? 0xFFFFFFFF : dataBytes, 4);
    return header;
}

void appendWavSamples(std::vector<std::uint8_t>& out, std::span<const std::int16_t> samples) {
    for (const std::int16_t sample : samples) {
        // As unsigned bits, -2 is FFFEh and is stored as FE FF.
        const auto bits = static_cast<std::uint16_t>(sample);
        out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        out.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
}

}  // namespace rumo::platform
