// The music-string parser on the simulated machine: notes per second of playMusic on a
// string of 32,760 one-letter notes, in foreground and background mode. The simulated clock
// advances only when the player waits for room in the queue, so this is the parser's and the
// queue's own work, with the tick handler run at every virtual tick.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "music/music_player.h"
#include "music/music_settings.h"
#include "music/tone_output.h"
#include "music/variable_store.h"
#include "platform/sim/sim_tone.h"
#include "runtime/byte_string.h"

namespace {

class NoBreak : public rumo::BreakChecker {
  public:
    void checkBreak() override {}
};

constexpr std::size_t kNotes = 32760;

std::string noteString(const std::string& prefix) {
    std::string text = prefix;
    const std::string letters = "CDEFGAB";
    while (text.size() < prefix.size() + kNotes) text += letters[text.size() % letters.size()];
    return text;
}

void playNotes(benchmark::State& state, const std::string& prefix) {
    const rumo::ByteString text(noteString(prefix));
    rumo::platform::SimTone hardware(rumo::platform::kTimerClockHz2457600);
    NoBreak noBreak;
    rumo::MusicSettings settings;
    rumo::ToneOutput tone(hardware, noBreak, settings);
    tone.startUp({3, 30}, rumo::SoundSetting::On);
    tone.resetAtStartUp();
    rumo::VariableStore variables;
    rumo::MusicPlayer player(tone, settings, noBreak, variables);
    for (auto _ : state) {
        player.playMusic(text);
        while (tone.outputRunning()) tone.waitForNextTick();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kNotes));
    state.counters["virtual_ticks"] = benchmark::Counter(static_cast<double>(hardware.tickNumber()),
                                                         benchmark::Counter::kAvgIterations);
}

void BM_ParseForeground(benchmark::State& state) {
    playNotes(state, "T255L64O4");
}
void BM_ParseBackground(benchmark::State& state) {
    playNotes(state, "MBT255L64O4");
}

}  // namespace

BENCHMARK(BM_ParseForeground)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBackground)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
