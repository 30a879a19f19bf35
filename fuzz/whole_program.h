#pragma once
// The whole program on the simulated machine for the fuzz targets, with the checks every run
// must pass. STOP is pressed at a fixed tick, so that every run ends within a bounded time on
// the virtual clock.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tests/player/whole_program.h"

namespace rumo::fuzz {

struct ProgramRun {
    std::string tail = "song";
    std::string document;
    bool outputRedirected = false;
    bool inputRedirected = false;  // the document is standard input too
    bool soundOff = false;
    bool twentyLines = false;
    std::uint64_t stopTick = 3000;
};

using testing::reportedError;

inline testing::Outcome runWholeProgram(const ProgramRun& run) {
    const testing::Outcome outcome = testing::runProgramOn({
        .document = run.document,
        .tail = run.tail,
        .keys = std::to_string(run.stopTick) + ":stop",
        .outputRedirected = run.outputRedirected,
        .inputRedirected = run.inputRedirected,
        .input = run.document,
        .sound = run.soundOff ? SoundSetting::Off : SoundSetting::On,
        .screenRows = run.twentyLines ? 20 : 25,
        .files = {{"C:\\MUSIC\\RUMO.DOC", "rumo\r\n"}},
    });

    bool bottomBlank = true;
    const int lines = outcome.shownRows > 0 ? outcome.shownRows : 25;
    for (int column = 0; column < platform::kScreenColumns; ++column) {
        const auto cell = outcome.screenMemory[static_cast<std::size_t>((lines - 1) * 80 + column)];
        if (!(cell == platform::TextCell{})) bottomBlank = false;
    }
    // An end after an error report is a failure (1); every other end a success.
    require(outcome.exitCode == 0 || outcome.exitCode == 1, "exit code", outcome.exitCode);
    require(bottomBlank, "bottom row written", lines);
    require(outcome.timerGivenBack, "timer not given back");
    require(outcome.beeperSilent, "beeper left on");
    return outcome;
}

}  // namespace rumo::fuzz
