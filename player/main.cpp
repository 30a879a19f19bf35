// The program's entry: reads the options, chooses the machine (the host, or the simulated
// one for offline rendering), runs the program and gives everything back.

#include <unistd.h>

#include <atomic>
#include <cerrno>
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
#include "platform/host/host_console.h"
#include "platform/host/host_files.h"
#include "platform/host/host_input.h"
#include "platform/host/host_screen.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_system.h"
#include "platform/host/host_terminal.h"
#include "platform/host/host_tone.h"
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
    sim.console.setDirectForward(stdout);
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
        render = std::make_unique<platform::SimRender>(*line.renderFile, line.timerClockHz,
                                                         line.volumePercent / 100.0);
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
        case SoundMode::Device: return platform::HostSoundMode::Device;
        case SoundMode::Silent: return platform::HostSoundMode::Silent;
        case SoundMode::Off: return platform::HostSoundMode::Off;
    }
    return platform::HostSoundMode::Device;
}

int playOnHost(const CommandLine& line, OutputFiles& files) {
    platform::HostSystem system(commandTailToShiftJis(line.commandTail));
    platform::HostFiles hostFiles;
    hostFiles.setFallback("RUMO.DOC", ownDocumentPath());
    platform::HostTerminal terminal;
    platform::HostScreen screen(terminal);
    platform::KeyboardBios keyboard;
    platform::HostConsole console(terminal, screen, keyboard, line.printerFile.value_or(""));
    // The log is written line by line while the music plays, so that it can be followed as it
    // grows (tail -f) and a watcher sees each event, the end's reset among them, when it
    // happens. An offline render is over in moments: its log keeps the stream's buffer.
    if (files.toneLog) std::setvbuf(files.toneLog.get(), nullptr, _IOLBF, BUFSIZ);
    platform::HostTone tone(line.timerClockHz, hostSoundMode(line.sound));
    tone.setVolume(line.volumePercent / 100.0);
    // The screen is drawn each time the program waits for a tick.
    tone.setBeforeWait([&] { screen.present(); });

    std::atomic<Keyboard*> programKeyboard{nullptr};
    auto wake = [&] {
        console.notifyInput();
        tone.wake();
    };
    std::optional<ToneLogWriter> logWriter;
    ProgramOptions options = programOptions(line, files, logWriter);
    options.keyboardReady = [&](Keyboard* keys) { programKeyboard.store(keys); };

    int exitCode = 0;
    {
        platform::HostSignals signals(
            terminal, platform::SignalActions{
                          .stopKey =
                              [&] {
                                  keyboard.press(platform::KeyPress{
                                      {0, platform::key_code::kStop}, 0, true});
                                  wake();
                              },
                          .endRequest =
                              [&] {
                                  if (Keyboard* keys = programKeyboard.load()) keys->requestEnd();
                                  console.cancelWaits();
                                  wake();
                              },
                          .resized = [&] { screen.requestRedraw(); wake(); },
                          .resumed = [&] { screen.requestRetake(); wake(); },
                      });
        std::unique_ptr<platform::HostInput> input;
        if (isatty(terminal.inputFd())) {
            terminal.enterRawMode();
            input = std::make_unique<platform::HostInput>(
                terminal.inputFd(), [&](const platform::KeyPress& key) { keyboard.press(key); },
                wake, std::chrono::milliseconds(line.escapeTimeoutMs));
        }
        tone.start();
        platform::Machine machine{system, hostFiles, console, screen, tone, keyboard};
        exitCode = runProgram(machine, options);
        tone.stop();
        if (input) input->stop();
    }
    screen.leave();
    if (tone.fellBackToSilentClock() && line.sound == SoundMode::Device) {
        std::fprintf(stderr, "rumo: the audio device could not be opened or went away; the music "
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
