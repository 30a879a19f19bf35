#pragma once
// The WAV file of a render, written without a sound-file library: 48 kHz mono 16-bit PCM,
// byte for byte the file the native render writes (libsndfile's canonical 44-byte header, and
// RF64 with its ds64 chunk when the file would outgrow the 32-bit sizes). The samples go
// out as they are rendered; the header, which holds their count, is made at the end.

#include <cstdint>
#include <span>
#include <vector>

namespace rumo::platform {

// The largest WAV file: its RIFF size, the file's size less 8 bytes, is a 32-bit field.
inline constexpr std::uint64_t kWavFileSizeLimit = 0xFFFFFFFFull + 8;

// The header that goes before `frames` frames of samples: a WAV's, or an RF64's when the WAV
// would be larger than sizeLimit.
std::vector<std::uint8_t> wavHeader(std::uint32_t sampleRateHz, std::uint64_t frames,
                                    std::uint64_t sizeLimit = kWavFileSizeLimit);

// The samples as the file stores them, little-endian.
void appendWavSamples(std::vector<std::uint8_t>& out, std::span<const std::int16_t> samples);

}  // namespace rumo::platform
