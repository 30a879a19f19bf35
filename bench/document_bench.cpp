// A large UTF-8 document (Japanese and ASCII lines with LF ends, 100 MB unless
// RUMO_DOCUMENT_MB says otherwise) read from a host file through the conversion, and played
// whole by the program on the simulated machine (its virtual clock, no sound synthesis).
// Figures: the conversion's speed against reading the stored bytes, the play's time, the
// conversion's share of it, and how far the peak memory grew while playing: the conversion
// streams, so that growth must stay far below the document's size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/files/host_files.h"
#include "platform/sim/sim_machine.h"
#include "player/program.h"

namespace {

using rumo::platform::DocumentEncoding;

std::size_t documentBytes() {
    const char* megabytes = std::getenv("RUMO_DOCUMENT_MB");
    return static_cast<std::size_t>(megabytes != nullptr ? std::atoi(megabytes) : 100) << 20;
}

// The directory that holds SONG.TXT, written once per run of the benchmark.
const std::filesystem::path& documentDirectory() {
    static const std::filesystem::path directory = [] {
        char pattern[] = "/tmp/rumo-document-bench-XXXXXX";
        std::filesystem::path made = ::mkdtemp(pattern);
        std::ofstream out(made / "SONG.TXT", std::ios::binary);
        const std::string lines[] = {
            "日本語の歌をドレミで歌う　ABC def\n",
            "The quick brown fox jumps over the lazy dog.\n",
            "ｶﾀｶﾅ と ひらがな、漢字。\n",
        };
        std::string chunk;
        for (std::size_t i = 0; chunk.size() < (1u << 20); ++i) chunk += lines[i % 3];
        for (std::size_t written = 0; written < documentBytes(); written += chunk.size()) {
            out.write(chunk.data(), static_cast<std::streamsize>(
                                        std::min(chunk.size(), documentBytes() - written)));
        }
        return made;
    }();
    return directory;
}

struct InDirectory {
    explicit InDirectory(const std::filesystem::path& directory)
        : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~InDirectory() { std::filesystem::current_path(previous); }
    std::filesystem::path previous;
};

// Reads the whole document through HostFiles in the program's 10000-byte blocks.
std::size_t readWhole(DocumentEncoding encoding) {
    rumo::platform::HostFiles files;
    files.setDocumentEncoding(encoding);
    const std::string directory = files.currentDirectory(3).value_or("");
    const rumo::platform::OpenResult opened = files.open("C:\\" + directory + "\\SONG.TXT");
    if (opened.error != 0) std::abort();
    std::vector<std::uint8_t> block(10000);
    std::size_t total = 0;
    for (;;) {
        const rumo::platform::ReadResult result = files.read(opened.handle, block);
        if (result.error != 0 || result.count == 0) break;
        total += result.count;
    }
    files.close(opened.handle);
    return total;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ReadDocument(benchmark::State& state, DocumentEncoding encoding) {
    InDirectory here(documentDirectory());
    std::size_t bytes = 0;
    for (auto _ : state) bytes = readWhole(encoding);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(documentBytes()));
    state.counters["delivered_mb"] = static_cast<double>(bytes) / (1 << 20);
}

void BM_PlayUtf8Document(benchmark::State& state) {
    InDirectory here(documentDirectory());
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto convertStart = Clock::now();
        benchmark::DoNotOptimize(readWhole(DocumentEncoding::Utf8));
        const std::chrono::duration<double> convert = Clock::now() - convertStart;

        const double peakBefore = peakMegabytes();
        rumo::platform::SimMachine sim;
        sim.system.setCommandTail("song");
        rumo::platform::HostFiles files;
        files.setDocumentEncoding(DocumentEncoding::Auto);
        rumo::ProgramOptions options;
        rumo::platform::Machine machine = sim.machine(&files);
        const auto playStart = Clock::now();
        const int exitCode = rumo::runProgram(machine, options);
        const std::chrono::duration<double> play = Clock::now() - playStart;
        if (exitCode != 0) state.SkipWithError("the program did not end normally");

        state.counters["convert_s"] = convert.count();
        state.counters["play_s"] = play.count();
        state.counters["conversion_share"] = convert.count() / play.count();
        state.counters["peak_growth_mb"] = peakMegabytes() - peakBefore;
        state.counters["virtual_ticks"] = static_cast<double>(sim.tone.tickNumber());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(documentBytes()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_ReadDocument, utf8, DocumentEncoding::Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadDocument, stored, DocumentEncoding::ShiftJis)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayUtf8Document)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(documentDirectory());
    return 0;
}
