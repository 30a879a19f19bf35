#pragma once
// A small music system on the simulated timer: settings, tone output, parser, a variable
// store, and a tone log that collects its lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "music/music_player.h"
#include "music/tone_log.h"
#include "music/tone_output.h"
#include "platform/sim/sim_tone.h"
#include "runtime/error.h"

namespace rumo::test {

// Counts its calls; ends the program after a limit so that a wait that never ends fails the
// test instead of hanging it.
class CountingBreakChecker : public BreakChecker {
  public:
    void checkBreak() override {
        if (++calls > limit) throw ProgramEnd{kBreakMarker};
    }
    std::uint64_t calls = 0;
    std::uint64_t limit = 100000;
};

class LineSink : public ToneEventSink {
  public:
    void onToneEvent(const ToneEvent& event) override { lines.push_back(formatToneEvent(event)); }
    std::vector<std::string> lines;
};

struct MusicRig {
    explicit MusicRig(std::uint32_t timerClockHz = platform::kTimerClockHz2457600,
                      platform::DosVersion version = {3, 30}, SoundSetting sound = SoundSetting::On)
        : hardware(timerClockHz) {
        tone.setLog(&log);
        tone.startUp(version, sound);
        tone.resetAtStartUp();
        log.drain();
        sink.lines.clear();
    }

    // The error a music string raised, 0 when it was accepted.
    ErrorCode play(const ByteString& text) {
        try {
            player.playMusic(text);
        } catch (const RaisedError& error) {
            return error.code;
        }
        return 0;
    }

    // Runs ticks until the output stops; the log's lines so far.
    std::vector<std::string> playOut() {
        for (int guard = 0; tone.outputRunning() && guard < 1000000; ++guard) {
            tone.waitForNextTick();
        }
        log.drain();
        return sink.lines;
    }

    std::uint64_t tick() { return hardware.tickNumber(); }

    platform::SimTone hardware;
    CountingBreakChecker breakChecker;
    MusicSettings settings;
    LineSink sink;
    ToneLog log{sink};
    ToneOutput tone{hardware, breakChecker, settings};
    VariableStore variables;
    MusicPlayer player{tone, settings, breakChecker, variables};
};

}  // namespace rumo::test
