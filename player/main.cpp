// The program's entry: reads the options, chooses the machine (the host, or the simulated
// one for offline rendering), runs the program and gives everything back.

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "music/tone_log.h"
#include "platform/common/screen_dump.h"
#include "platform/host/host_files.h"
#include "platform/host/host_machine.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_render.h"
#include "player/command_line.h"
#include "player/host_text.h"
#include "player/program.h"

namespace rumo {
namespace {

constexpr int kUsageExitCode = 2;

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The output files named on the command line, opened before anything else is touched.
struct OutputFiles {
    File toneLog;
    std::optional<std::string> screenDumpPath;
};

std::optional<OutputFiles> openOutputFiles(const CommandLine& line) {
    OutputFiles files;
    if (line.toneLogFile) {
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

void writeScreenDump(const std::string& path, const platform::TextMemory& memory, int lines) {
    File file(std::fopen(path.c_str(), "w"));
    if (!file) return;
    const std::string dump = platform::screenDump(memory, lines);
    std::fwrite(dump.data(), 1, dump.size(), file.get());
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

ProgramOptions programOptions(const CommandLine& line, OutputFiles& files,
                              std::optional<ToneLogWriter>& logWriter) {
    ProgramOptions options;
    options.playString = line.playString;
    options.sound = line.sound == SoundMode::Off ? SoundSetting::Off : SoundSetting::On;
    if (files.toneLog) {
        logWriter.emplace(files.toneLog.get());
        options.toneLog = &*logWriter;
    }
    if (files.screenDumpPath) {
        options.screenDump = [path = *files.screenDumpPath](const platform::TextMemory& memory,
                                                            int lines) {
            writeScreenDump(path, memory, lines);
        };
    }
    return options;
}

int renderOffline(const CommandLine& line, OutputFiles& files) {
    platform::SimMachine sim(line.timerClockHz);
    sim.system.setCommandTail(commandTailToShiftJis(line.commandTail));
    platform::HostFiles hostFiles;
    hostFiles.setFallback("RUMO.DOC", ownDocumentPath());
    // Scripts read the messages from a file or a pipe as the system writes them; a terminal
    // gets them as text, and the driver keeps their escape sequences to the simulated screen.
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
    std::unique_ptr<platform::SimRender> render;
    try {
        render = std::make_unique<platform::SimRender>(*line.renderFile, line.timerClockHz);
    } catch (const platform::SoundFileError& error) {
        std::fprintf(stderr, "rumo: %s\n", error.what());
        return kUsageExitCode;
    }
    sim.tone.setBeeperListener(render.get());

    std::optional<ToneLogWriter> logWriter;
    ProgramOptions options = programOptions(line, files, logWriter);
    platform::Machine machine = sim.machine(&hostFiles);
    const int exitCode = runProgram(machine, options);
    std::fflush(stdout);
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

int playOnHost(const CommandLine& line, OutputFiles& files) {
    // The log is written line by line while the music plays, so that it can be followed as it
    // grows (tail -f) and a watcher sees each event, the end's reset among them, when it
    // happens. An offline render is over in moments: its log keeps the stream's buffer.
    if (files.toneLog) std::setvbuf(files.toneLog.get(), nullptr, _IOLBF, BUFSIZ);

    // The program's keyboard, for an end asked for by a signal.
    std::atomic<Keyboard*> programKeyboard{nullptr};
    platform::HostMachine host(platform::HostMachineOptions{
        .commandTail = commandTailToShiftJis(line.commandTail),
        .timerClockHz = line.timerClockHz,
        .sound = hostSoundMode(line.sound),
        .printerPath = line.printerFile.value_or(""),
        .escapeTimeout = std::chrono::milliseconds(line.escapeTimeoutMs),
        .endRequested =
            [&] {
                if (Keyboard* keys = programKeyboard.load()) keys->requestEnd();
            },
    });
    host.files().setFallback("RUMO.DOC", ownDocumentPath());

    std::optional<ToneLogWriter> logWriter;
    ProgramOptions options = programOptions(line, files, logWriter);
    options.keyboardReady = [&](Keyboard* keys) { programKeyboard.store(keys); };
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
    std::optional<OutputFiles> files = openOutputFiles(line);
    if (!files) return kUsageExitCode;
    return line.renderFile ? renderOffline(line, *files) : playOnHost(line, *files);
}
