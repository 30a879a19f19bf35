#include "player/runs/render_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

namespace {

// Tests bring the size at which a WAV becomes RF64 down from 4 GiB, so that the close's move
// of the whole file is seen on a small one.
std::uint64_t wavSizeLimit() {
    const char* value = std::getenv("RUMO_TEST_WAV_SIZE_LIMIT");
    if (value == nullptr || *value == '\0') return platform::SimRender::kWavSizeLimit;
    char* end = nullptr;
    errno = 0;
    const unsigned long long limit = std::strtoull(value, &end, 10);
    return *end == '\0' && errno == 0 ? limit : platform::SimRender::kWavSizeLimit;
}

// A render's tone log: its first failed write ends the render at once, as a failed write of
// the sound does, instead of rendering on to the end.
class WatchedToneLog : public ToneEventSink {
  public:
    WatchedToneLog(ToneLogWriter& writer, std::function<void()> endRender)
        : writer_(writer), endRender_(std::move(endRender)) {}
    void onToneEvent(const ToneEvent& event) override {
        writer_.onToneEvent(event);
        if (!ended_ && writer_.writeError() != 0) {
            ended_ = true;
            endRender_();
        }
    }

  private:
    ToneLogWriter& writer_;
    std::function<void()> endRender_;
    bool ended_ = false;
};

}  // namespace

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
    // The program ends in order at the first write that fails, as a signal would end it.
    auto endRender = [&] { sim.keyboard.requestEnd(); };
    // A MIDI file is the tone log's notes, not sound: it needs no synthesizer. It is opened
    // once, here, and written at the end: a FIFO's reader gets the file whole.
    std::optional<MidiExport> midi;
    File midiFile;
    std::unique_ptr<platform::SimRender> render;
    if (isMidiFileName(path)) {
        midiFile.reset(std::fopen(path.c_str(), "w"));
        if (!midiFile) {
            reportWriteFailure(path, errno);
            return kUsageExitCode;
        }
        midi.emplace(line.timerClockHz, platform::timerClocksPerTick(line.timerClockHz));
    } else {
        try {
            render = std::make_unique<platform::SimRender>(
                path, line.timerClockHz, line.volumePercent / 100.0, wavSizeLimit());
        } catch (const platform::SoundFileError& error) {
            std::fprintf(stderr, "rumo: %s\n", error.what());
            return error.kind() == platform::SoundFileError::Kind::Write ? 1 : kUsageExitCode;
        }
        render->setWriteFailureHandler(endRender);
        sim.tone.setBeeperListener(render.get());
    }

    ProgramOptions options = programOptions(line, files);
    std::optional<WatchedToneLog> watchedLog;
    if (files.logWriter) options.toneLog = &watchedLog.emplace(*files.logWriter, endRender);
    std::optional<ToneEventTee> tee;
    if (midi) {
        if (options.toneLog != nullptr) {
            options.toneLog = &tee.emplace(*midi, *options.toneLog);
        } else {
            options.toneLog = &*midi;
        }
    }
    platform::Machine machine = sim.machine(&hostFiles);
    // SIGTERM, SIGHUP and SIGINT end a render in order, so the sound file is finished and the
    // log complete up to the end; main then ends by the signal. The files are finished inside
    // the signals' scope: a signal that comes while they are (the RF64 move of a long render
    // takes seconds) waits for them too. A render never takes the terminal: no descriptor of
    // its own to restore.
    platform::Terminal noTerminal(-1, -1);
    platform::SignalActions actions;
    actions.endRequest = [&] {
        sim.keyboard.requestEnd();
        hostFiles.wakeReads();
    };
    actions.interruptEnds = true;
    const platform::HostSignals signals(noTerminal, std::move(actions));
    Sequence sequence{.documents = documents, .loop = line.loop};
    // Once the key script is used up, nothing can end another pass of the loop.
    sequence.keysCanCome = [&] {
        return (sim.keyScript && sim.keyScript->keysLeft()) || sim.keyboard.hasInput();
    };
    const SequenceResult played = playSequence(machine, options, sequence);
    int exitCode = played.exitCode;
    std::fflush(stdout);
    printEndReports(played.reports);
    if (midi) {
        if (const int error =
                writeAndClose(std::move(midiFile), midi->finish(sim.tone.tickNumber()))) {
            reportWriteFailure(path, error);
            if (exitCode == 0) exitCode = 1;
        }
    } else {
        try {
            // A little more than the last entry, so that its end is in the file.
            sim.tone.flushBeeperState();
            render->finish(sim.tone.tickNumber() + 1);
        } catch (const platform::SoundFileError& error) {
            std::fprintf(stderr, "rumo: %s\n", error.what());
            if (exitCode == 0) exitCode = 1;
        }
    }
    return closeOutputFiles(files, exitCode);
}

}  // namespace rumo
