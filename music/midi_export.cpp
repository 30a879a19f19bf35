#include "music/midi_export.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>

namespace rumo {

namespace {

constexpr std::uint32_t kMaxDivision = 0x7FFF;
constexpr std::uint32_t kMaxTempo = 0xFFFFFF;
constexpr std::uint64_t kMaxDelta = 0x0FFFFFFF;
constexpr std::uint8_t kVelocity = 100;
// General MIDI's "Lead 1 (square)", the nearest instrument to a beeper.
constexpr std::uint8_t kSquareLead = 80;

void appendBigEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

void appendVariableLength(std::string& out, std::uint32_t value) {
    std::uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (count > 1) out += static_cast<char>(groups[--count] | 0x80);
    out += static_cast<char>(groups[0]);
}

}  // namespace

bool isMidiFileName(const std::string& path) {
    const auto dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return false;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "mid" || extension == "midi";
}

MidiTiming midiTimingFor(std::uint32_t timerClockHz, std::uint16_t tickCount) {
    // One tick is tickCount / clock seconds: tickCount * 10^6 / clock microseconds. A
    // quarter of `division` ticks is whole microseconds once division carries the clock's
    // part that the numerator does not cancel.
    const std::uint64_t micros = std::uint64_t{tickCount} * 1000000;
    const std::uint64_t division = timerClockHz / std::gcd<std::uint64_t>(timerClockHz, micros);
    MidiTiming timing;
    if (division <= kMaxDivision && micros * division / timerClockHz <= kMaxTempo) {
        timing.division = static_cast<std::uint16_t>(division);
        timing.tempo = static_cast<std::uint32_t>(micros * division / timerClockHz);
        return timing;
    }
    // No exact map: the largest division that keeps the tempo in range rounds best.
    const double tickMicros = static_cast<double>(micros) / timerClockHz;
    timing.division = static_cast<std::uint16_t>(
        std::min<double>(kMaxDivision, std::floor(kMaxTempo / tickMicros)));
    timing.tempo = static_cast<std::uint32_t>(std::lround(timing.division * tickMicros));
    timing.errorPerTick = (static_cast<double>(timing.tempo) / timing.division - tickMicros) / 1e6;
    return timing;
}

MidiPitch midiPitchFor(double frequencyHz) {
    const double key = 69 + 12 * std::log2(frequencyHz / 440.0);
    const long nearest = std::lround(key);
    if (!(frequencyHz > 0) || nearest < 0 || nearest > 127) return {};
    const long bend = 8192 + std::lround((key - static_cast<double>(nearest)) * 4096);
    return {static_cast<int>(nearest), static_cast<int>(std::clamp(bend, 0L, 16383L))};
}

MidiExport::MidiExport(std::uint32_t timerClockHz, std::uint16_t tickCount)
    : timerClockHz_(timerClockHz), timing_(midiTimingFor(timerClockHz, tickCount)) {
    event(0, {0xFF, 0x03, 4, 'r', 'u', 'm', 'o'});  // the track's name
    event(0, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(timing_.tempo >> 16),
              static_cast<std::uint8_t>(timing_.tempo >> 8),
              static_cast<std::uint8_t>(timing_.tempo)});
    event(0, {0xC0, kSquareLead});
    // The bend range set to the two semitones the bends are computed for, then the
    // parameter number closed again.
    // clang-format off
    const std::uint8_t bendRange[][2] = {{101, 0}, {100, 0}, {6, 2}, {38, 0}, {101, 127}, {100, 127}};
    // clang-format on
    for (const auto& control : bendRange) event(0, {0xB0, control[0], control[1]});
    event(0, {0xE0, 0x00, 0x40});
}

void MidiExport::event(std::uint64_t tick, std::initializer_list<std::uint8_t> bytes) {
    std::uint64_t delta = tick - lastTick_;
    // Longer than a delta can say (about 124 hours): empty text events carry the time.
    while (delta > kMaxDelta) {
        appendVariableLength(track_, static_cast<std::uint32_t>(kMaxDelta));
        track_ += std::string("\xFF\x01\x00", 3);
        delta -= kMaxDelta;
    }
    appendVariableLength(track_, static_cast<std::uint32_t>(delta));
    lastTick_ = tick;
    for (std::uint8_t byte : bytes) track_ += static_cast<char>(byte);
}

void MidiExport::endNoteBy(std::uint64_t tick) {
    if (!sounding_) return;
    event(std::min(tick, noteEnd_), {0x80, static_cast<std::uint8_t>(note_), 0});
    sounding_ = false;
}

void MidiExport::onToneEvent(const ToneEvent& event) {
    // Each entry ends the one before it; a stop or reset ends whatever sounds at once.
    endNoteBy(event.tick);
    if (event.kind != ToneEventKind::Note || event.divisor == 0) return;
    const MidiPitch pitch = midiPitchFor(static_cast<double>(timerClockHz_) / event.divisor);
    if (pitch.note < 0) return;  // a rest
    if (pitch.bend != bend_) {
        bend_ = pitch.bend;
        this->event(event.tick, {0xE0, static_cast<std::uint8_t>(bend_ & 0x7F),
                                 static_cast<std::uint8_t>(bend_ >> 7)});
    }
    this->event(event.tick, {0x90, static_cast<std::uint8_t>(pitch.note), kVelocity});
    sounding_ = true;
    note_ = pitch.note;
    noteEnd_ = event.tick + event.ticks;
}

std::string MidiExport::finish(std::uint64_t endTick) {
    endNoteBy(endTick);
    event(std::max(endTick, lastTick_), {0xFF, 0x2F, 0x00});
    std::string file = "MThd";
    appendBigEndian(file, 6, 4);
    appendBigEndian(file, 0, 2);  // format 0: one track
    appendBigEndian(file, 1, 2);
    appendBigEndian(file, timing_.division, 2);
    file += "MTrk";
    appendBigEndian(file, static_cast<std::uint32_t>(track_.size()), 4);
    file += track_;
    return file;
}

}  // namespace rumo
