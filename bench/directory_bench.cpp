// The start of a play in a directory of many long names ("Chapter number 00001.txt" ...),
// each shown by an alias: the document argument becomes its DOS name (the host file service
// lists the directory and numbers every alias), then the program opens that name (listed and
// numbered again) and plays its four bytes on the simulated machine. Timed for the document
// named by its long name and for a short name beside them, in directories of 5,000, 20,000 and
// 100,000 files; and the numbering of 100,000 aliases alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/dos_names.h"
#include "platform/host/files/host_files.h"
#include "platform/sim/sim_machine.h"
#include "player/program.h"

namespace {

std::string chapterName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "Chapter number %05d.txt", number);
    return name;
}

// The directories written so far, by their number of long names.
std::map<int, std::filesystem::path>& madeDirectories() {
    static std::map<int, std::filesystem::path> made;
    return made;
}

// A directory of `files` long names and A.TXT, written once per run of the benchmark.
const std::filesystem::path& directoryOf(int files) {
    auto [entry, fresh] = madeDirectories().try_emplace(files);
    if (fresh) {
        char pattern[] = "/tmp/rumo-directory-bench-XXXXXX";
        entry->second = ::mkdtemp(pattern);
        const std::string text = "AB\r\n";
        for (int number = 0; number <= files; ++number) {
            const std::string name = number == 0 ? "A.TXT" : chapterName(number);
            const int fd =
                ::open((entry->second / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, text.data(), text.size()) < 0) std::abort();
            ::close(fd);
        }
    }
    return entry->second;
}

void removeDirectories() {
    for (const auto& [files, directory] : madeDirectories()) std::filesystem::remove_all(directory);
}

struct InDirectory {
    explicit InDirectory(const std::filesystem::path& directory)
        : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~InDirectory() { std::filesystem::current_path(previous); }
    std::filesystem::path previous;
};

// What the program does from its command line to its end: the argument's DOS name from one
// file service, as the command line gets it, and the play from another.
void BM_StartInDirectory(benchmark::State& state, const std::string& argument) {
    InDirectory here(directoryOf(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        rumo::platform::HostFiles names;
        const rumo::platform::HostFileName name = names.dosNameFor(argument);
        if (name.kind != rumo::platform::HostFileName::Kind::Named) {
            state.SkipWithError("the document has no DOS name");
            break;
        }
        rumo::platform::SimMachine sim;
        sim.system.setCommandTail(name.tail);
        rumo::platform::HostFiles files;
        rumo::platform::Machine machine = sim.machine(&files);
        if (rumo::runProgram(machine, rumo::ProgramOptions{}) != 0) {
            state.SkipWithError("the program did not end normally");
            break;
        }
    }
}

void BM_AssignDosNames(benchmark::State& state) {
    std::vector<std::optional<std::string>> names;
    for (int number = 1; number <= state.range(0); ++number)
        names.emplace_back(chapterName(number));
    const std::vector<std::string> fallbacks(names.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(rumo::platform::assignDosNames(names, fallbacks));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK_CAPTURE(BM_StartInDirectory, long_name, chapterName(1))
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StartInDirectory, short_name, std::string("A.TXT"))
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AssignDosNames)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeDirectories();
    return 0;
}
