#include "player/runs/host_run.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/common/text_conversion.h"
#include "platform/host/host_machine.h"
#include "player/runs/end_report.h"
#include "player/runs/own_document.h"
#include "player/runs/play_sequence.h"
#include "runtime/orderly_end.h"

namespace rumo {
namespace {

platform::HostSoundMode hostSoundMode(SoundMode mode) {
    switch (mode) {
        case SoundMode::Device:
            return platform::HostSoundMode::Device;
        case SoundMode::Silent:
            return platform::HostSoundMode::Silent;
        case SoundMode::Off:
            return platform::HostSoundMode::Off;
    }
    return platform::HostSoundMode::Device;
}

// The window's options, when the screen is to be shown in one.
std::optional<platform::WindowOptions> windowOptions(const CommandLine& line) {
    if (!line.window) return std::nullopt;
    platform::WindowOptions options;
    options.scale = line.windowScale;
    if (line.windowSnapshotFile) options.snapshotPath = *line.windowSnapshotFile;
    if (line.windowFontFile) options.fonts.kanji = *line.windowFontFile;
    return options;
}

}  // namespace

int playOnHost(const CommandLine& line, const std::vector<platform::DocumentArgument>& documents,
               OutputFiles& files) {
    const platform::DocumentArgument& document = documents.front();
    // The log is written line by line while the music plays, so that it can be followed as it
    // grows (tail -f) and a watcher sees each event, the end's reset among them, when it
    // happens. An offline render is over in moments: its log keeps the stream's buffer.
    if (files.toneLog) std::setvbuf(files.toneLog.get(), nullptr, _IOLBF, BUFSIZ);

    // The play's status as the program tells it, read by the machine whenever it shows the
    // screen; both happen on the program's thread.
    platform::PlayStatus played;
    platform::HostMachine host(platform::HostMachineOptions{
        .commandTail = document.tail,
        .timerClockHz = line.timerClockHz,
        .sound = hostSoundMode(line.sound),
        .printerPath = line.printerFile.value_or(""),
        .escapeTimeout = std::chrono::milliseconds(line.escapeTimeoutMs),
        .volume = line.volumePercent / 100.0,
        .window = windowOptions(line),
        .documentFromStandardInput = document.standardInput,
        .status =
            [&](platform::PlayStatus& status) {
                if (status.document != played.document) status.document = played.document;
                status.documentNumber = played.documentNumber;
                status.documentCount = played.documentCount;
                status.tempo = played.tempo;
                status.paused = played.paused;
            },
        .terminalTitle = line.title,
        .keys = line.keys,
        .outputEncoding = line.outputEncoding,
    });
    host.files().setFallback("RUMO.DOC", ownDocumentPath());
    host.files().setDocumentEncoding(line.encoding);
    for (const platform::DocumentArgument& each : documents) host.files().rememberName(each.named);
    std::string error;
    if (!host.openScreens(error)) {
        std::fprintf(stderr, "rumo: %s\n", error.c_str());
        return kUsageExitCode;
    }

    ProgramOptions options = programOptions(line, files);
    options.playStatus = [&](const ByteString& name, int tempo) {
        platform::ConsoleTextToUtf8 text;
        played.document.clear();
        for (char byte : name.view())
            played.document += text.convert(static_cast<std::uint8_t>(byte));
        played.tempo = tempo;
    };
    options.pauseStatus = [&](bool paused) { played.paused = paused; };
    Sequence sequence{.documents = documents, .loop = line.loop};
    sequence.starting = [&](std::size_t number, std::size_t count) {
        played = platform::PlayStatus{.documentNumber = static_cast<int>(number),
                                      .documentCount = static_cast<int>(count)};
    };
    SequenceResult result;
    host.run([&](platform::Machine& machine) {
        result = playSequence(machine, options, sequence);
        return result.exitCode;
    });
    printEndReports(result.reports);
    if (host.fellBackToSilentClock() && line.sound == SoundMode::Device) {
        std::fprintf(stderr,
                     "rumo: the audio device could not be opened or went away; the music "
                     "kept its pace in silence\n");
    }
    return result.exitCode;
}

}  // namespace rumo
