#pragma once
// Runs the whole program on the simulated machine and collects what a user would get. The
// unit tests and the fuzz targets share it, so that both drive the program the same way.

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/keyboard.h"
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
    int screenRows = 25;                                       // the text screen's height: 25 or 20
    std::vector<std::pair<std::string, std::string>> files{};  // more files: full name, bytes
    platform::DosVersion version{3, 30};
    bool endRequestAtStart = false;           // an end asked for from outside, as a signal asks
    platform::DosFiles* drives = nullptr;     // when set, the drives the program sees instead
    std::optional<std::string> playString{};  // a music string played instead of a document
    bool steppingClock = false;               // every wait of the virtual clock one tick long
    int startTempo = kDefaultStartTempo;      // the tempo the play starts with
};

struct Outcome {
    int exitCode = -1;
    std::string direct;          // the system's messages (Shift-JIS)
    std::string standardOutput;  // redirected output
    std::string toneLog;
    std::string toneLogAtScreenDump;  // what the log held when the end gave the console back
    std::string screen;               // the screen dump
    std::vector<std::string> screenRows;
    platform::TextMemory screenMemory{};  // the text memory when the end gave the console back
    int shownRows = 0;                    // the rows the screen showed then
    bool timerGivenBack = false;          // the interval timer's handler is removed at the end
    bool beeperSilent = false;            // the beeper's gate is off at the end
    std::uint64_t endTick = 0;            // the virtual clock at the end: a render's length
    std::string beeper;                   // every change of the beeper, as the renderer receives it
    // What the program told of its play, in order: the document's name and the tempo.
    std::vector<std::pair<std::string, int>> statuses{};
    ProgramEnding ending{};  // how the run ended, as the host learns it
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
    platform::SimMachine sim(platform::kTimerClockHz2457600, run.screenRows);
    sim.tone.setStepping(run.steppingClock);
    sim.files.setCurrentDrive('C');
    sim.files.setCurrentDirectory('C', "MUSIC");
    if (!run.noDocument) sim.files.addFile("C:\\MUSIC\\SONG.TXT", run.document);
    for (const auto& [name, bytes] : run.files) sim.files.addFile(name, bytes);
    sim.system.setCommandTail(run.tail);
    sim.system.setVersion(run.version);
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
    options.startTempo = run.startTempo;
    options.toneLog = &writer;
    options.screenDump = [&](const platform::TextMemory& memory, int lines) {
        outcome.screen = platform::screenDump(memory, lines);
        outcome.screenMemory = memory;
        outcome.shownRows = lines;
        outcome.toneLogAtScreenDump = log.str();
    };
    // Before the program hooked in, as a signal at the start asks.
    if (run.endRequestAtStart) sim.keyboard.requestEnd();
    options.playStatus = [&](const ByteString& document, int tempo) {
        outcome.statuses.emplace_back(document.str(), tempo);
    };
    platform::Machine machine = sim.machine(run.drives);
    outcome.ending = runProgramToEnd(machine, options);
    outcome.exitCode = outcome.ending.exitCode;
    outcome.direct = sim.console.directOutput();
    outcome.standardOutput = sim.console.standardOutput();
    sim.tone.flushBeeperState();
    outcome.endTick = sim.tone.tickNumber();
    outcome.toneLog = log.str();
    outcome.timerGivenBack = !sim.tone.tickHandlerInstalled();
    outcome.beeperSilent = !sim.tone.beeperState().gate;
    std::istringstream rows(outcome.screen);
    for (std::string row; std::getline(rows, row);) outcome.screenRows.push_back(row);
    return outcome;
}

// The error number of the report in the system's messages, 0 when there is none.
inline int reportedError(const std::string& direct) {
    const std::size_t at = direct.find("(ERR=");
    if (at == std::string::npos) return 0;
    return std::atoi(direct.c_str() + at + 5);
}

}  // namespace rumo::testing
