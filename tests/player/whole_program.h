#pragma once
// Runs the whole program on the simulated machine and collects what a user would get.

#include <sstream>
#include <string>
#include <vector>

#include "music/tone_log.h"
#include "platform/common/screen_dump.h"
#include "platform/sim/sim_machine.h"
#include "player/program.h"

namespace rumo::testing {

struct Run {
    std::string document{};           // bytes of C:\MUSIC\SONG.TXT; empty with noDocument
    std::string tail = "song";        // the command tail
    std::string keys{};               // key script
    bool noDocument = false;
    bool outputRedirected = false;
    bool inputRedirected = false;
    std::string input{};              // redirected standard input
    SoundSetting sound = SoundSetting::On;
    platform::DosFiles* files = nullptr;  // when set, the drives the program sees instead
};

struct Outcome {
    int exitCode = -1;
    std::string direct;               // the system's messages (Shift-JIS)
    std::string standardOutput;       // redirected output
    std::string toneLog;
    std::string toneLogAtScreenDump;  // what the log held when the end gave the console back
    std::string screen;               // the screen dump
    std::vector<std::string> screenRows;
};

inline Outcome runProgramOn(const Run& run) {
    platform::SimMachine sim;
    sim.files.setCurrentDrive('C');
    sim.files.setCurrentDirectory('C', "MUSIC");
    if (!run.noDocument) sim.files.addFile("C:\\MUSIC\\SONG.TXT", run.document);
    sim.system.setCommandTail(run.tail);
    if (!run.keys.empty()) sim.setKeyScript(run.keys);
    if (run.outputRedirected) sim.console.redirectStandardOutput();
    if (run.inputRedirected) sim.console.redirectStandardInput(run.input);

    std::ostringstream log;
    ToneLogWriter writer(log);
    Outcome outcome;
    ProgramOptions options;
    options.sound = run.sound;
    options.toneLog = &writer;
    options.screenDump = [&](const platform::TextMemory& memory, int lines) {
        outcome.screen = platform::screenDump(memory, lines);
        outcome.toneLogAtScreenDump = log.str();
    };
    platform::Machine machine = sim.machine(run.files);
    outcome.exitCode = runProgram(machine, options);
    outcome.direct = sim.console.directOutput();
    outcome.standardOutput = sim.console.standardOutput();
    outcome.toneLog = log.str();
    std::istringstream rows(outcome.screen);
    for (std::string row; std::getline(rows, row);) outcome.screenRows.push_back(row);
    return outcome;
}

}  // namespace rumo::testing
