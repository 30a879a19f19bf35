// Music strings into the music-string player on the simulated timer.
//
// Input: one option byte (bit 0: the 1996800 Hz clock, bit 1: a system without tone output),
// then music strings separated by LF bytes, played one after the other with the settings
// carried over. After every call: the error is one the language raises, the settings are in
// range, and the queue's byte count and waiting notes agree. A wait that can never end
// (output stopped, ticks going by) is a finding; a long but finite piece is cut off by a tick
// budget, as a break would.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "music/music_player.h"
#include "music/music_settings.h"
#include "music/tone_output.h"
#include "music/variable_store.h"
#include "platform/sim/sim_tone.h"
#include "runtime/error.h"
#include "runtime/single.h"

namespace {

using namespace rumo;
using fuzz::fail;
using fuzz::require;
using namespace std::string_view_literals;

// Ends the call once the budget is spent, and fails when the program waits on a stopped
// output, which nothing could ever end.
class WatchingBreakChecker : public BreakChecker {
  public:
    explicit WatchingBreakChecker(platform::SimTone& hardware) : hardware_(hardware) {}
    void watch(const ToneOutput& tone) { tone_ = &tone; }

    void checkBreak() override {
        const std::uint64_t tick = hardware_.tickNumber();
        if (tick > kTickBudget) throw ProgramEnd{kBreakMarker};
        const bool ticked = tick != lastTick_;
        lastTick_ = tick;
        if (tone_ == nullptr || tone_->outputRunning()) {
            stoppedTicks_ = 0;
            return;
        }
        if (ticked && ++stoppedTicks_ > kStoppedTicksAllowed) {
            fail("waiting with the output stopped", static_cast<long long>(tick));
        }
    }

  private:
    static constexpr std::uint64_t kTickBudget = 400000;
    static constexpr std::uint64_t kStoppedTicksAllowed = 4;
    platform::SimTone& hardware_;
    const ToneOutput* tone_ = nullptr;
    std::uint64_t lastTick_ = 0;
    std::uint64_t stoppedTicks_ = 0;
};

// A few variables for "=" and X: numbers in and out of range, strings that play, nest and
// nest without end.
void fillVariables(VariableStore& variables) {
    variables.setInteger(0x10, 300);
    variables.setInteger(0x11, -5);
    variables.setString(0x20, ByteString("CDE"));
    variables.setString(0x21, ByteString("O3X\x03\x20\x00G"sv));
    variables.setString(0x22, ByteString("AX\x03\x22\x00"sv));  // opens itself
    variables.setString(0x23, ByteString(""));
    variables.setSingle(0x30, Single::fromFloat(37.5F));
    variables.setSingle(0x31, Single::fromFloat(3.0e9F));
    variables.setDouble(0x40, -2.5);
    variables.setDouble(0x41, 1.0e12);
}

struct MusicBench {
    explicit MusicBench(std::uint32_t timerClockHz) : hardware(timerClockHz) {
        breakChecker.watch(tone);
        fillVariables(variables);
    }
    platform::SimTone hardware;
    WatchingBreakChecker breakChecker{hardware};
    MusicSettings settings;
    ToneOutput tone{hardware, breakChecker, settings};
    VariableStore variables;
    MusicPlayer player{tone, settings, breakChecker, variables};
};

void checkSettings(const MusicSettings& settings) {
    require(settings.musicTempo >= 32, "tempo below 32", settings.musicTempo);
    require(settings.defaultLength >= 1 && settings.defaultLength <= 64, "length out of range",
            settings.defaultLength);
    require(settings.octave <= 6, "octave out of range", settings.octave);
    const auto articulation = static_cast<int>(settings.articulation);
    require(articulation >= 1 && articulation <= 3, "articulation out of range", articulation);
}

void checkQueue(const ToneOutput& tone) {
    const std::size_t bytes = tone.queuedBytes();
    require(bytes % 5 == 0, "queue bytes not whole entries", static_cast<long long>(bytes));
    require(bytes <= 190, "queue holds more than 38 entries", static_cast<long long>(bytes));
    require(tone.waitingNotes() <= bytes / 5, "more waiting notes than entries",
            tone.waitingNotes());
}

// Runs the ticks until the output stops by itself; then nothing may be left.
void playOut(MusicBench& bench) {
    if (!bench.tone.outputRunning()) return;
    const std::uint64_t start = bench.hardware.tickNumber();
    while (bench.tone.outputRunning()) {
        const std::uint64_t ticks = bench.hardware.tickNumber() - start;
        require(ticks < 38 * 20000, "output never stops", static_cast<long long>(ticks));
        bench.tone.waitUntilTick(bench.tone.earliestStopTick());
    }
    require(bench.tone.queuedBytes() == 0, "output stopped with entries queued",
            static_cast<long long>(bench.tone.queuedBytes()));
    require(bench.tone.waitingNotes() == 0, "notes waiting after the queue ran dry",
            bench.tone.waitingNotes());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint8_t options = input.byte();
    MusicBench bench((options & 1) != 0 ? platform::kTimerClockHz1996800
                                        : platform::kTimerClockHz2457600);
    const platform::DosVersion version =
        (options & 2) != 0 ? platform::DosVersion{10, 0} : platform::DosVersion{3, 30};
    bench.tone.startUp(version, SoundSetting::On);
    bench.tone.resetAtStartUp();

    while (!input.done()) {
        const ByteString text(input.upTo('\n'));
        bool accepted = true;
        try {
            bench.player.playMusic(text);
        } catch (const RaisedError& error) {
            accepted = false;
            require(fuzz::oneOf(error.code,
                                {kIllegalFunctionCall, kOverflow, kOutOfMemory, kTypeMismatch}),
                    "error outside the language's table", error.code);
        } catch (const ProgramEnd&) {
            // The tick budget ran out: end as a break does.
            bench.tone.resetOutput();
            break;
        }
        checkSettings(bench.settings);
        checkQueue(bench.tone);
        if (!bench.tone.available()) {
            require(!accepted || bench.settings.playMode == PlayMode::Background,
                    "a foreground call succeeded without tone output");
            require(bench.tone.queuedBytes() == 0, "entries queued without tone output");
            require(!bench.hardware.tickHandlerInstalled(), "timer taken without tone output");
        } else if (accepted && bench.settings.playMode == PlayMode::Foreground) {
            require(!bench.tone.isBusy(), "a foreground call returned while busy");
        }
    }
    if (bench.tone.available()) playOut(bench);
    return 0;
}
