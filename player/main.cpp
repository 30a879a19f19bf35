// The program's entry: reads the options, chooses the machine (the host, or the simulated
// one for offline rendering), runs the program and gives everything back.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "music/midi_export.h"
#include "music/tone_log.h"
#include "platform/common/console_driver.h"
#include "platform/common/screen_dump.h"
#include "platform/common/text_conversion.h"
#include "platform/host/files/host_files.h"
#include "platform/host/host_machine.h"
#include "platform/host/host_signals.h"
#include "platform/host/terminal/terminal.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_render.h"
#include "player/command_line.h"
#include "player/program.h"
#include "runtime/orderly_end.h"

namespace rumo {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The output files named on the command line, opened before anything else is touched.
struct OutputFiles {
    std::string toneLogPath;
    File toneLog;
    std::optional<ToneLogWriter> logWriter;
    std::optional<std::string> screenDumpPath;
    // The errno of the screen dump's failed write: reported at the end, when the screen is
    // the terminal's again.
    int screenDumpError = 0;
};

void reportWriteFailure(const std::string& path, int error) {
    std::fprintf(stderr, "rumo: cannot write '%s': %s\n", path.c_str(), std::strerror(error));
}

// Writes the whole file; the errno of what failed (the open, a write or the close), or 0.
int writeWholeFile(const std::string& path, const std::string& bytes) {
    File file(std::fopen(path.c_str(), "w"));
    if (!file) return errno;
    errno = 0;
    int error = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        error = errno != 0 ? errno : EIO;
    }
    // The data reaches the system at the close, where a full disk shows.
    if (std::fclose(file.release()) != 0 && error == 0) error = errno;
    return error;
}

// Closes the tone log and reports every output file that could not be written in full;
// a failed write ends the program with status 1.
int closeOutputFiles(OutputFiles& files, int exitCode) {
    bool failed = false;
    if (files.toneLog) {
        int error = files.logWriter ? files.logWriter->writeError() : 0;
        if (std::fflush(files.toneLog.get()) != 0 && error == 0) error = errno;
        if (std::fclose(files.toneLog.release()) != 0 && error == 0) error = errno;
        if (error != 0) {
            reportWriteFailure(files.toneLogPath, error);
            failed = true;
        }
    }
    if (files.screenDumpError != 0) {
        reportWriteFailure(*files.screenDumpPath, files.screenDumpError);
        failed = true;
    }
    return failed && exitCode == 0 ? 1 : exitCode;
}

std::optional<OutputFiles> openOutputFiles(const CommandLine& line) {
    OutputFiles files;
    if (line.toneLogFile) {
        files.toneLogPath = *line.toneLogFile;
        files.toneLog.reset(std::fopen(line.toneLogFile->c_str(), "w"));
        if (!files.toneLog) {
            std::fprintf(stderr, "rumo: cannot write '%s': %s\n", line.toneLogFile->c_str(),
                         std::strerror(errno));
            return std::nullopt;
        }
    }
    if (line.screenDumpFile) {
        File probe(std::fopen(line.screenDumpFile->c_str(), "w"));
        if (!probe) {
            std::fprintf(stderr, "rumo: cannot write '%s': %s\n", line.screenDumpFile->c_str(),
                         std::strerror(errno));
            return std::nullopt;
        }
        files.screenDumpPath = line.screenDumpFile;
    }
    return files;
}

void writeScreenDump(OutputFiles& files, const platform::TextMemory& memory, int lines) {
    files.screenDumpError =
        writeWholeFile(*files.screenDumpPath, platform::screenDump(memory, lines));
}

// Where the program's own document is found when the working directory has none: beside an
// installed program, then in the source tree it was built from.
std::string ownDocumentPath() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        std::filesystem::path installed = self.parent_path().parent_path() / "share/rumo/RUMO.DOC";
        if (std::filesystem::exists(installed, error)) return installed.string();
    }
    const std::filesystem::path configured = std::filesystem::path(RUMO_DATA_DIR) / "RUMO.DOC";
    if (std::filesystem::exists(configured, error)) return configured.string();
    return (std::filesystem::path(RUMO_SOURCE_DATA_DIR) / "RUMO.DOC").string();
}

// The command tail the program is given for its document argument.
struct DocumentArgument {
    std::string tail{};  // Shift-JIS
    bool standardInput = false;
    std::string error{};  // one line, set when the argument cannot be given to the program
};

// What the document argument becomes: for "-", standard input's DOS name; for the name of
// an existing host file as the shell gives it, that file's DOS name, found by the same file
// service the open uses; for anything else the argument as it is, so that every DOS name
// and every refusal of the open keeps working.
DocumentArgument documentArgument(const std::string& argument) {
    // The command tail's 127 bytes at 81h end in its CR; the system's full names have 128.
    constexpr std::size_t kTailBytes = 126;
    constexpr std::size_t kFullNameBytes = 128;
    if (argument == "-" || argument == "/dev/stdin") {
        if (isatty(STDIN_FILENO) == 1) {
            return {.error = "rumo: '" + argument +
                             "' reads the document from standard input, which is the "
                             "terminal here; pipe or redirect a document into it"};
        }
        return {.tail = std::string(platform::HostFiles::kStandardInputName),
                .standardInput = true};
    }
    platform::HostFiles files;
    const platform::HostFileName name = files.dosNameFor(argument);
    if (name.kind != platform::HostFileName::Kind::Named) {
        return {.tail = platform::commandTailToShiftJis(argument)};
    }
    if (name.tail.size() > kTailBytes) {
        return {.error = "rumo: the DOS name of '" + argument + "' has " +
                         std::to_string(name.tail.size()) + " bytes; the command tail holds " +
                         std::to_string(kTailBytes) + " (and its CR)"};
    }
    if (name.fullName.size() > kFullNameBytes) {
        return {.error = "rumo: the DOS name of '" + argument + "' has " +
                         std::to_string(name.fullName.size()) +
                         " bytes with its drive and directory; DOS file names hold " +
                         std::to_string(kFullNameBytes)};
    }
    return {.tail = name.tail};
}

ProgramOptions programOptions(const CommandLine& line, OutputFiles& files) {
    ProgramOptions options;
    options.playString = line.playString;
    options.sound = line.sound == SoundMode::Off ? SoundSetting::Off : SoundSetting::On;
    if (files.toneLog) {
        files.logWriter.emplace(files.toneLog.get());
        options.toneLog = &*files.logWriter;
    }
    if (files.screenDumpPath) {
        options.screenDump = [&files](const platform::TextMemory& memory, int lines) {
            writeScreenDump(files, memory, lines);
        };
    }
    return options;
}

int renderOffline(const CommandLine& line, const DocumentArgument& document, OutputFiles& files) {
    platform::SimMachine sim(line.timerClockHz);
    sim.system.setCommandTail(document.tail);
    platform::HostFiles hostFiles;
    hostFiles.setFallback("RUMO.DOC", ownDocumentPath());
    hostFiles.setDocumentEncoding(line.encoding);
    if (document.standardInput) hostFiles.useStandardInputDocument();
    // Scripts read the messages from a file or a pipe as the system writes them; a terminal
    // gets them as text, and their escape sequences act on the simulated screen only.
    sim.console.setDirectForward(stdout, isatty(STDOUT_FILENO) == 1
                                             ? platform::SimConsole::Forward::Utf8Text
                                             : platform::SimConsole::Forward::ShiftJis);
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
        exitCode = runProgram(machine, options);
    }
    std::fflush(stdout);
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

int playOnHost(const CommandLine& line, const DocumentArgument& document, OutputFiles& files) {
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
                status.tempo = played.tempo;
                status.paused = played.paused;
            },
        .terminalTitle = line.title,
    });
    host.files().setFallback("RUMO.DOC", ownDocumentPath());
    host.files().setDocumentEncoding(line.encoding);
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
    const int exitCode =
        host.run([&](platform::Machine& machine) { return runProgram(machine, options); });
    if (host.fellBackToSilentClock() && line.sound == SoundMode::Device) {
        std::fprintf(stderr,
                     "rumo: the audio device could not be opened or went away; the music "
                     "kept its pace in silence\n");
    }
    return exitCode;
}

}  // namespace
}  // namespace rumo

int main(int argc, char** argv) {
    using namespace rumo;
    platform::openClosedStandardDescriptors();
    platform::ignoreBrokenPipes();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CommandLineResult parsed = parseCommandLine(arguments);
    if (!parsed.commandLine) {
        std::fprintf(stderr, "%s\n", parsed.error.c_str());
        return kUsageExitCode;
    }
    const CommandLine& line = *parsed.commandLine;
    if (line.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::printf("rumo %s\n", RUMO_VERSION);
        return 0;
    }
    // A music string of --play is played instead of any document.
    const DocumentArgument document =
        line.playString
            ? DocumentArgument{.tail = platform::commandTailToShiftJis(line.commandTail)}
            : documentArgument(line.commandTail);
    if (!document.error.empty()) {
        std::fprintf(stderr, "%s\n", document.error.c_str());
        return kUsageExitCode;
    }
    std::optional<OutputFiles> files = openOutputFiles(line);
    if (!files) return kUsageExitCode;
    const int exitCode = line.renderFile ? renderOffline(line, document, *files)
                                         : playOnHost(line, document, *files);
    const int status = closeOutputFiles(*files, exitCode);
    files.reset();
    platform::endByRequestedSignal();
    return status;
}
