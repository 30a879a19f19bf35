#include "runtime/orderly_end.h"

#include "runtime/error_report.h"

namespace rumo {

StartUp ProgramLifecycle::checkSystemVersion() {
    platform::DosVersion version = system_.version();
    if (version.major < 2) return StartUp::ExitQuietly;
    if (version.major == 2 && version.minor < 10) {
        writeErrorReport(console_, kSystemTooOld, {});
        throw ProgramEnd{kSystemTooOld};
    }
    return StartUp::Continue;
}

void ProgramLifecycle::takeConsoleSettings() {
    handlesAreConsole_ = console_.standardInputIsConsole() && console_.standardOutputIsConsole();
    savedBreakChecking_ = console_.breakChecking();
    console_.setBreakChecking(false);
}

bool ProgramLifecycle::bothHandlesAreConsole() {
    if (handlesAreConsole_) return *handlesAreConsole_;
    return console_.standardInputIsConsole() && console_.standardOutputIsConsole();
}

void ProgramLifecycle::keyPrompt() {
    writeLineEnd(console_);
    writeDirectText(console_, keyPromptText());
    // Counted in ticks rather than in loop passes, so the pause keeps its length on any
    // machine; keys typed before it ends are thrown away.
    std::uint64_t until = tone_.tickNumber() + kPromptPauseTicks;
    while (tone_.tickNumber() < until) tone_.waitUntilTick(until);
    console_.flushKeyboard();
    (void)console_.readWaiting();
    writeLineEnd(console_);
}

int ProgramLifecycle::end(ErrorCode pendingError, StatementRunner& runner) {
    runner.stopTrapping();
    if (hooks.closeFiles) hooks.closeFiles();
    // A start-up failure leaves right after closing the files: nothing else was taken yet.
    if (pendingError >= kFirstStartUpFailure) return exitCodeForEnd(pendingError);

    if (hooks.stopSound) hooks.stopSound();
    if (pendingError != 0 && bothHandlesAreConsole()) keyPrompt();
    if (hooks.restoreConsole) hooks.restoreConsole();
    if (savedBreakChecking_) console_.setBreakChecking(*savedBreakChecking_);
    // The divide-error, overflow and critical-error vectors have no counterpart on this
    // machine: the arithmetic raises its errors itself, so there is nothing to give back.
    return exitCodeForEnd(pendingError);
}

int reportStartUpLayerFailure(platform::DosConsole& console, StartUpLayerFailure failure) {
    writeDirectText(console, "\r\nrun-time error ");
    writeDirectText(console, failure == StartUpLayerFailure::StackOverflow
                                 ? "R6000\r\n- stack overflow\r\n"
                                 : "R6002\r\n- floating point not loaded\r\n");
    return kStartUpLayerFailureExitCode;
}

}  // namespace rumo
