#pragma once
// Runs the whole program on the simulated machine and collects what a user would get.

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "music/tone_log.h"
#include "platform/common/screen_dump.h"
#include "platform/sim/sim_machine.h"
#include "player/program.h"

namespace rumo::testing {

struct Run {
    std::string document{};     // bytes of C:\MUSIC\SONG.TXT; empty with noDocument
    std::string tail = "song";  // the command tail
    std::string keys{};         // key script
    bool noDocument = false;
    bool outputRedirected = false;
    bool inputRedirected = false;
    std::string input{};  // redirected standard input
    SoundSetting sound = SoundSetting::On;
    std::optional<std::string> playString{};  // a music string played instead of a document
    bool steppingClock = false;               // every wait of the virtual clock one tick long
};

struct Outcome {
    int exitCode = -1;
    std::string direct;          // the system's messages (Shift-JIS)
    std::string standardOutput;  // redirected output
    std::string toneLog;
    std::string toneLogAtScreenDump;  // what the log held when the end gave the console back
    std::string screen;               // the screen dump
    std::vector<std::string> screenRows;
    std::uint64_t endTick = 0;  // the virtual clock at the end: a render's length
    std::string beeper;         // every change of the beeper, as the renderer receives it
};

// Writes each beeper change as "TICK on|off DIVISOR" lines.
class BeeperRecorder : public platform::BeeperListener {
  public:
    explicit BeeperRecorder(std::string& out) : out_(out) {}
    void onBeeperState(std::uint64_t tick, platform::BeeperState state) override {
        out_ += std::to_string(tick) + (state.gate ? " on " : " off ") +
                std::to_string(state.divisor) + "\n";
    }

  private:
    std::string& out_;
};

inline Outcome runProgramOn(const Run& run) {
    platform::SimMachine sim;
    sim.tone.setStepping(run.steppingClock);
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
    BeeperRecorder beeper(outcome.beeper);
    sim.tone.setBeeperListener(&beeper);
    ProgramOptions options;
    options.sound = run.sound;
    options.playString = run.playString;
    options.toneLog = &writer;
    options.screenDump = [&](const platform::TextMemory& memory, int lines) {
        outcome.screen = platform::screenDump(memory, lines);
        outcome.toneLogAtScreenDump = log.str();
    };
    platform::Machine machine = sim.machine();
    outcome.exitCode = runProgram(machine, options);
    outcome.direct = sim.console.directOutput();
    outcome.standardOutput = sim.console.standardOutput();
    sim.tone.flushBeeperState();
    outcome.endTick = sim.tone.tickNumber();
    outcome.toneLog = log.str();
    std::istringstream rows(outcome.screen);
    for (std::string row; std::getline(rows, row);) outcome.screenRows.push_back(row);
    return outcome;
}

}  // namespace rumo::testing
