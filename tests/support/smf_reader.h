#pragma once
// A small reader of Standard MIDI Files, written from the file format alone, so that the
// tests check what the exporter wrote with code that shares nothing with it: the header,
// the tempo, and the notes with their ticks and the pitch bend in force at their start.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rumo::testing {

struct SmfNote {
    std::uint64_t on = 0;
    std::uint64_t off = 0;
    int channel = 0;
    int key = 0;
    int bend = 8192;
    friend bool operator==(const SmfNote&, const SmfNote&) = default;
};

struct Smf {
    int format = -1;
    int tracks = 0;
    int division = 0;
    std::uint32_t tempo = 500000;  // the format's default until a tempo event
    std::uint64_t endOfTrack = 0;
    std::vector<SmfNote> notes;
};

// Nothing when the bytes are not a well-formed file of one track or more.
inline std::optional<Smf> readSmf(const std::string& bytes) {
    std::size_t at = 0;
    auto byte = [&](bool& ok) -> std::uint32_t {
        if (at >= bytes.size()) {
            ok = false;
            return 0;
        }
        return static_cast<unsigned char>(bytes[at++]);
    };
    auto big = [&](int count, bool& ok) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = (value << 8) | byte(ok);
        return value;
    };
    auto variable = [&](bool& ok) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t b = byte(ok);
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) return value;
        }
        ok = false;
        return value;
    };
    bool ok = true;
    if (bytes.compare(0, 4, "MThd") != 0) return std::nullopt;
    at = 4;
    if (big(4, ok) != 6) return std::nullopt;
    Smf smf;
    smf.format = static_cast<int>(big(2, ok));
    smf.tracks = static_cast<int>(big(2, ok));
    smf.division = static_cast<int>(big(2, ok));
    if (!ok || smf.tracks < 1) return std::nullopt;
    for (int track = 0; track < smf.tracks; ++track) {
        if (bytes.compare(at, 4, "MTrk") != 0) return std::nullopt;
        at += 4;
        // The length first: it moves `at` past itself, and the chunk starts after it.
        const std::uint32_t chunkLength = big(4, ok);
        const std::size_t end = at + chunkLength;
        if (!ok || end > bytes.size()) return std::nullopt;
        std::uint64_t tick = 0;
        std::uint32_t status = 0;
        int bend[16];
        std::fill(std::begin(bend), std::end(bend), 8192);
        std::vector<std::size_t> open;  // indexes of notes still on
        bool ended = false;
        while (at < end && ok && !ended) {
            tick += variable(ok);
            std::uint32_t first = byte(ok);
            if (first == 0xFF) {
                const std::uint32_t type = byte(ok);
                const std::uint32_t length = variable(ok);
                if (type == 0x51 && length == 3) {
                    smf.tempo = big(3, ok);
                } else {
                    at += length;
                }
                if (type == 0x2F) {
                    ended = true;
                    smf.endOfTrack = tick;
                }
                continue;
            }
            if (first == 0xF0 || first == 0xF7) {
                at += variable(ok);
                continue;
            }
            std::uint32_t data1 = 0;
            if (first & 0x80) {
                status = first;
                data1 = byte(ok);
            } else {
                data1 = first;  // running status
            }
            const int channel = static_cast<int>(status & 0x0F);
            const std::uint32_t kind = status & 0xF0;
            const std::uint32_t data2 = (kind == 0xC0 || kind == 0xD0) ? 0 : byte(ok);
            const bool noteOff = kind == 0x80 || (kind == 0x90 && data2 == 0);
            if (kind == 0x90 && !noteOff) {
                smf.notes.push_back({tick, 0, channel, static_cast<int>(data1), bend[channel]});
                open.push_back(smf.notes.size() - 1);
            } else if (noteOff) {
                for (auto it = open.begin(); it != open.end(); ++it) {
                    SmfNote& note = smf.notes[*it];
                    if (note.channel == channel && note.key == static_cast<int>(data1)) {
                        note.off = tick;
                        open.erase(it);
                        break;
                    }
                }
            } else if (kind == 0xE0) {
                bend[channel] = static_cast<int>(data1 | (data2 << 7));
            }
        }
        if (!ok || !ended || !open.empty()) return std::nullopt;
        at = end;
    }
    return smf;
}

}  // namespace rumo::testing
