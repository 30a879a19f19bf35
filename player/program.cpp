#include "player/program.h"

#include <optional>
#include <string>

#include "console/console.h"
#include "console/keyboard.h"
#include "document/documents.h"
#include "music/music_player.h"
#include "music/music_settings.h"
#include "music/variable_store.h"
#include "player/player.h"
#include "runtime/error_state.h"
#include "runtime/orderly_end.h"

namespace rumo {
namespace {

// The unit that a lone music string runs in: it has no statements, so a failure is reported
// without a line number.
const CodeUnit kMusicStringUnit{"RUMO    ", kPlayerCodeSegment, {}};

void playOneString(MusicPlayer& music, ToneOutput& tone, Keyboard& keyboard,
                   const std::string& text, int startTempo) {
    // Another start tempo is set as the string's own first command would set it.
    if (startTempo != kDefaultStartTempo) {
        music.playMusic(ByteString("T" + std::to_string(startTempo)));
    }
    music.playMusic(ByteString(text));
    // The program ends only when every queued entry has sounded.
    while (tone.outputRunning()) {
        keyboard.checkBreak();
        tone.waitUntilTick(tone.earliestStopTick());
    }
}

}  // namespace

int runProgram(platform::Machine& machine, const ProgramOptions& options) {
    return runProgramToEnd(machine, options).exitCode;
}

ProgramEnding runProgramToEnd(platform::Machine& machine, const ProgramOptions& options) {
    MusicSettings settings;
    Console console(machine.screen, machine.console, machine.tone);
    Keyboard keyboard(machine.system, machine.console, machine.keyboard, machine.tone,
                      console.state());
    if (options.pauseStatus) keyboard.setPauseListener(options.pauseStatus);
    ToneOutput tone(machine.tone, keyboard, settings);
    console.setToneActivity(&tone);
    std::optional<ToneLog> log;
    if (options.toneLog != nullptr) {
        log.emplace(*options.toneLog);
        tone.setLog(&*log);
    }
    VariableStore variables;
    MusicPlayer music(tone, settings, keyboard, variables);
    Documents documents(machine.system, machine.files);
    documents.setBreakChecker(&keyboard);
    const CodeUnit& unit = options.playString ? kMusicStringUnit : playerCodeUnit();
    StatementRunner runner(unit, machine.console, keyboard);
    ProgramLifecycle life(machine.system, machine.console, machine.tone);

    ProgramEnding ending;
    std::optional<Player> player;
    try {
        if (life.checkSystemVersion() == StartUp::ExitQuietly) return ending;
        console.initConsole(keyboard);
        life.hooks.restoreConsole = [&] {
            if (options.screenDump) {
                options.screenDump(machine.screen.memory(), console.state().lines);
            }
            console.restoreConsole(keyboard);
        };
        tone.startUp(machine.system.version(), options.sound);
        // The end's reset goes into the log as it happens, not after the rest of the end
        // (a key prompt may wait long), so that the log tells when the sound was stopped.
        life.hooks.stopSound = [&] {
            tone.resetOutput();
            tone.drainLog();
        };
        life.takeConsoleSettings();
        tone.resetAtStartUp();
        life.hooks.closeFiles = [&] { documents.closeAll(); };
        if (options.playString) {
            runner.runUnit([&] {
                playOneString(music, tone, keyboard, *options.playString, options.startTempo);
            });
            runner.endProgram();
        }
        player.emplace(PlayerServices{machine.system, documents, console, keyboard, music, runner},
                       options.playStatus, options.startTempo);
        runner.runUnit([&] { player->runPlayer(); });
        runner.endProgram();
    } catch (const ProgramEnd& end) {
        ending.pendingError = end.pendingError;
        ending.exitCode = life.end(end.pendingError, runner);
    }
    tone.drainLog();
    if (player) {
        ending.handledError = player->handledError();
        ending.documentName = player->documentName().str();
        ending.documentEnded = player->reachedDocumentEnd();
    }
    return ending;
}

}  // namespace rumo
