#pragma once
// The whole program on the simulated machine for the fuzz targets: a document or a command
// tail in, the checks on what a user would get out. STOP is pressed at a fixed tick, so that
// every run ends within a bounded time on the virtual clock.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/sim/sim_machine.h"
#include "player/program.h"

namespace rumo::fuzz {

struct ProgramRun {
    std::string tail = "song";
    std::string document;
    bool outputRedirected = false;
    bool inputRedirected = false;
    bool soundOff = false;
    bool twentyLines = false;
    std::uint64_t stopTick = 3000;
};

struct ProgramResult {
    int exitCode = -1;
    std::string direct;  // the system's messages
};

// The error number of the report in the system's messages, 0 when there is none.
inline int reportedError(const std::string& direct) {
    const std::size_t at = direct.find("(ERR=");
    if (at == std::string::npos) return 0;
    return std::atoi(direct.c_str() + at + 5);
}

inline ProgramResult runWholeProgram(const ProgramRun& run) {
    platform::SimMachine sim(platform::kTimerClockHz2457600, run.twentyLines ? 20 : 25);
    sim.files.setCurrentDrive('C');
    sim.files.setCurrentDirectory('C', "MUSIC");
    sim.files.addFile("C:\\MUSIC\\SONG.TXT", run.document);
    sim.files.addFile("C:\\MUSIC\\RUMO.DOC", "rumo\r\n");
    sim.system.setCommandTail(run.tail);
    sim.setKeyScript(std::to_string(run.stopTick) + ":stop");
    if (run.outputRedirected) sim.console.redirectStandardOutput();
    if (run.inputRedirected) sim.console.redirectStandardInput(run.document);

    ProgramOptions options;
    options.sound = run.soundOff ? SoundSetting::Off : SoundSetting::On;
    int lines = 25;
    bool bottomBlank = true;
    options.screenDump = [&](const platform::TextMemory& memory, int shownLines) {
        lines = shownLines;
        for (int column = 0; column < platform::kScreenColumns; ++column) {
            const auto cell = memory[static_cast<std::size_t>((lines - 1) * 80 + column)];
            if (!(cell == platform::TextCell{})) bottomBlank = false;
        }
    };
    platform::Machine machine = sim.machine();
    ProgramResult result;
    result.exitCode = runProgram(machine, options);
    result.direct = sim.console.directOutput();

    // An end after an error report is a failure (1); every other end a success.
    require(result.exitCode == 0 || result.exitCode == 1, "exit code", result.exitCode);
    require(bottomBlank, "bottom row written", lines);
    require(!sim.tone.tickHandlerInstalled(), "timer not given back");
    require(sim.tone.beeperState().gate == false, "beeper left on");
    return result;
}

}  // namespace rumo::fuzz
