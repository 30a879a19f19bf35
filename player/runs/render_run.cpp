#include "player/runs/render_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "music/midi_export.h"
#include "platform/host/files/host_files.h"
#include "platform/host/host_signals.h"
#include "platform/host/terminal/terminal.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_render.h"
#include "player/runs/end_report.h"
#include "player/runs/own_document.h"
#include "player/runs/play_sequence.h"
#include "runtime/orderly_end.h"

namespace rumo {

int renderOnSimulatedMachine(const CommandLine& line,
                             const std::vector<platform::DocumentArgument>& documents,
                             OutputFiles& files) {
    const platform::DocumentArgument& document = documents.front();
    platform::SimMachine sim(line.timerClockHz);
    sim.system.setCommandTail(document.tail);
    platform::HostFiles hostFiles;
    hostFiles.setFallback("RUMO.DOC", ownDocumentPath());
    hostFiles.setDocumentEncoding(line.encoding);
    for (const platform::DocumentArgument& each : documents) hostFiles.rememberName(each.named);
    if (document.standardInput) hostFiles.useStandardInputDocument();
    // Scripts read the messages from a file or a pipe as the system writes them (or as plain
    // text, when asked); a terminal gets them as text, and their escape sequences act on the
    // simulated screen only.
    using Forward = platform::SimConsole::Forward;
    Forward forward = Forward::ShiftJis;
    if (isatty(STDOUT_FILENO) == 1) {
        forward = Forward::Utf8Text;
    } else if (line.outputEncoding == platform::OutputEncoding::Utf8) {
        forward = Forward::PlainUtf8;
    }
    sim.console.setDirectForward(stdout, forward);
    if (line.keyScript) {
        try {
            sim.setKeyScript(*line.keyScript);
        } catch (const std::invalid_argument& error) {
            std::fprintf(stderr, "rumo: bad key script: %s\n", error.what());
            return kUsageExitCode;
        }
    }
    const std::string& path = *line.renderFile;
    // A MIDI file is the tone log's notes, not sound: it needs no synthesizer.
    std::optional<MidiExport> midi;
    std::unique_ptr<platform::SimRender> render;
    if (isMidiFileName(path)) {
        if (!File(std::fopen(path.c_str(), "w"))) {
            reportWriteFailure(path, errno);
            return kUsageExitCode;
        }
        midi.emplace(line.timerClockHz, platform::timerClocksPerTick(line.timerClockHz));
    } else {
        try {
            render = std::make_unique<platform::SimRender>(path, line.timerClockHz,
                                                           line.volumePercent / 100.0);
        } catch (const platform::SoundFileError& error) {
            std::fprintf(stderr, "rumo: %s\n", error.what());
            return error.kind() == platform::SoundFileError::Kind::Write ? 1 : kUsageExitCode;
        }
        sim.tone.setBeeperListener(render.get());
    }

    ProgramOptions options = programOptions(line, files);
    std::optional<ToneEventTee> tee;
    if (midi) {
        if (options.toneLog != nullptr) {
            options.toneLog = &tee.emplace(*midi, *options.toneLog);
        } else {
            options.toneLog = &*midi;
        }
    }
    platform::Machine machine = sim.machine(&hostFiles);
    int exitCode = 0;
    SequenceResult played;
    Sequence sequence{.documents = documents, .loop = line.loop};
    // Once the key script is used up, nothing can end another pass of the loop.
    sequence.keysCanCome = [&] {
        return (sim.keyScript && sim.keyScript->keysLeft()) || sim.keyboard.hasInput();
    };
    {
        // SIGTERM, SIGHUP and SIGINT end a render in order, so the sound file is finished and
        // the log complete up to the end; main then ends by the signal. A render never takes
        // the terminal: no descriptor of its own to restore.
        platform::Terminal noTerminal(-1, -1);
        platform::SignalActions actions;
        actions.endRequest = [&] {
            sim.keyboard.requestEnd();
            hostFiles.wakeReads();
        };
        actions.interruptEnds = true;
        platform::HostSignals signals(noTerminal, std::move(actions));
        played = playSequence(machine, options, sequence);
        exitCode = played.exitCode;
    }
    std::fflush(stdout);
    const ReportLanguage language = reportLanguageOfEnvironment();
    for (const ProgramEnding& ending : played.reports) {
        std::fputs(endReportLine(ending, language).c_str(), stderr);
    }
    if (midi) {
        if (const int error = writeWholeFile(path, midi->finish(sim.tone.tickNumber()))) {
            reportWriteFailure(path, error);
            return exitCode == 0 ? 1 : exitCode;
        }
        return exitCode;
    }
    try {
        // A little more than the last entry, so that its end is in the file.
        sim.tone.flushBeeperState();
        render->finish(sim.tone.tickNumber() + 1);
    } catch (const platform::SoundFileError& error) {
        std::fprintf(stderr, "rumo: %s\n", error.what());
        return exitCode == 0 ? 1 : exitCode;
    }
    return exitCode;
}

}  // namespace rumo
