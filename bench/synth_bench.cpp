// Rendering speed of the beeper's synthesizer, in frames per second of work: a held top
// note (an edge every three frames), a held low note, and silence.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/sound/square_synth.h"

namespace {

void renderHeld(benchmark::State& state, std::uint16_t divisor) {
    rumo::platform::SquareSynth synth({48000, rumo::platform::kTimerClockHz2457600, 0});
    synth.setBeeperState(0, {true, divisor});
    std::vector<std::int16_t> buffer(1024);
    for (auto _ : state) {
        synth.render(buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(buffer.size()));
}

void BM_Held7902Hz(benchmark::State& state) {
    renderHeld(state, 311);
}
void BM_Held65Hz(benchmark::State& state) {
    renderHeld(state, 37809);
}
void BM_Rest(benchmark::State& state) {
    renderHeld(state, 37);
}

}  // namespace

BENCHMARK(BM_Held7902Hz);
BENCHMARK(BM_Held65Hz);
BENCHMARK(BM_Rest);
BENCHMARK_MAIN();
