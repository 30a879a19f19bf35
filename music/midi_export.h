#pragma once
// The tone output's events as a Standard MIDI File: one track, one channel, one note for
// every entry that sounds, at the tick the tick handler loaded it. The file's time base is
// the machine's own tick, so every note starts and ends on the tick it did on the machine.

#include <cstdint>
#include <string>

#include "music/tone_log.h"

namespace rumo {

// A tempo map in which one MIDI tick lasts one timer tick.
struct MidiTiming {
    // MIDI ticks per quarter note (at most 32767).
    std::uint16_t division = 0;
    // Microseconds per quarter note (at most 2^24 - 1).
    std::uint32_t tempo = 0;
    // How far one MIDI tick under this map is from one timer tick, in seconds per tick
    // (0 when the map is exact).
    double errorPerTick = 0;
};

// The smallest division whose tempo is a whole number of microseconds; when none fits the
// format's limits, the one that comes closest.
MidiTiming midiTimingFor(std::uint32_t timerClockHz, std::uint16_t tickCount);

// The note nearest the frequency and the pitch bend to it, under the default bend range of
// two semitones: 8192 is no bend, 4096 steps a semitone. Note -1: above or below the keys
// MIDI has (the silent 66 kHz of rests and gaps).
struct MidiPitch {
    int note = -1;
    int bend = 8192;
};
MidiPitch midiPitchFor(double frequencyHz);

// Whether a render of this name is a MIDI file (.mid, .midi, any case).
bool isMidiFileName(const std::string& path);

class MidiExport : public ToneEventSink {
  public:
    MidiExport(std::uint32_t timerClockHz, std::uint16_t tickCount);

    void onToneEvent(const ToneEvent& event) override;
    // The whole file, the track ending at the tick (the program's end): a note still
    // sounding is cut there, and the time after the last note is kept as a rest.
    std::string finish(std::uint64_t endTick);

    const MidiTiming& timing() const { return timing_; }

  private:
    void endNoteBy(std::uint64_t tick);
    void event(std::uint64_t tick, std::initializer_list<std::uint8_t> bytes);

    std::uint32_t timerClockHz_;
    MidiTiming timing_;
    std::string track_;
    std::uint64_t lastTick_ = 0;
    bool sounding_ = false;
    int note_ = 0;
    std::uint64_t noteEnd_ = 0;
    int bend_ = 8192;
};

}  // namespace rumo
