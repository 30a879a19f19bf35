#pragma once
// The start-up layer and the orderly end that every end of the program goes through.
//
// runProgram (player/program.cpp) drives both, in this order:
//     StatementRunner runner(unit, machine.console, keyboard);
//     ProgramLifecycle life(machine.system, machine.console, machine.tone);
//     try {
//         if (life.checkSystemVersion() == StartUp::ExitQuietly) return 0;
//         ... set up the console and the tone output, filling life.hooks as each is ready ...
//         life.takeConsoleSettings();
//         ... the rest of the set-up ...
//         runner.runUnit([&] { player.runPlayer(); });
//         runner.endProgram();
//     } catch (const ProgramEnd& end) {
//         exitCode = life.end(end.pendingError, runner);
//     }

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/dos.h"
#include "platform/tone_hardware.h"
#include "runtime/error.h"
#include "runtime/error_state.h"

namespace rumo {

// The end steps of the other services, filled in by main as each service is set up. An empty
// hook is skipped: that service was never set up.
struct EndHooks {
    std::function<void()> closeFiles;
    std::function<void()> stopSound;
    std::function<void()> restoreConsole;
};

enum class StartUp { Continue, ExitQuietly };

// The failures of the start-up layer itself, which end with exit code 255.
enum class StartUpLayerFailure { StackOverflow, FloatingPointNotLoaded };

// The key prompt's pause: about 200 ms in ticks of about 1/600.6 s.
inline constexpr std::uint64_t kPromptPauseTicks = 120;
inline constexpr int kStartUpLayerFailureExitCode = 255;

// The exit statuses of the orderly end: a play to its end, the quit key or a break is a
// success; an end after an error report is a failure a script can tell apart. A bad command
// line ends before the program runs, with its own status.
inline constexpr int kSuccessExitCode = 0;
inline constexpr int kErrorReportExitCode = 1;
inline constexpr int kUsageExitCode = 2;

// The exit status of an orderly end with this error number still pending.
constexpr int exitCodeForEnd(ErrorCode pendingError) {
    return pendingError == 0 || pendingError == kBreakMarker ? kSuccessExitCode
                                                             : kErrorReportExitCode;
}

class ProgramLifecycle {
  public:
    ProgramLifecycle(platform::DosSystem& system, platform::DosConsole& console,
                     platform::ToneHardware& tone)
        : system_(system), console_(console), tone_(tone) {}

    // Below version 2.0 the program leaves without a word; below 2.10 it reports so and ends
    // (ProgramEnd with the start-up failure pending).
    StartUp checkSystemVersion();
    // Notes whether standard input and output are the console, and saves and switches off
    // the operating system's break checking.
    void takeConsoleSettings();

    // The orderly end; returns the exit status (exitCodeForEnd).
    int end(ErrorCode pendingError, StatementRunner& runner);

    EndHooks hooks;

  private:
    bool bothHandlesAreConsole();
    void keyPrompt();

    platform::DosSystem& system_;
    platform::DosConsole& console_;
    platform::ToneHardware& tone_;
    std::optional<bool> savedBreakChecking_;
    std::optional<bool> handlesAreConsole_;
};

// Writes the start-up layer's own failure text; returns its exit code, 255.
int reportStartUpLayerFailure(platform::DosConsole& console, StartUpLayerFailure failure);

}  // namespace rumo
