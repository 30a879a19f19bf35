#include "runtime/error_state.h"

#include <algorithm>

namespace rumo {

void StatementRunner::trap(std::size_t statement, ErrorCode code) {
    state_.errorNumber = code;
    state_.failPoint =
        static_cast<std::uint16_t>(unit_.statements[statement].startOffset + kFailPointOffset);
    bool untrapped = state_.handlerActive || code > 255 || !state_.trapHandler;
    if (untrapped) reportUntrapped();

    state_.failLine = lineBefore(state_.failPoint).value_or(0);
    state_.handlerActive = true;
    // A copy: the handler may install another trap while it runs.
    TrapHandler handler = *state_.trapHandler;
    try {
        handler();
    } catch (const Resumed&) {
        return;
    } catch (const RaisedError& error) {
        // Raised by the handler outside its own statements: untrapped, like every error
        // while the handler is active.
        state_.errorNumber = error.code;
        reportUntrapped();
    }
    assert(false && "the error handler must resume or end the program");
}

void StatementRunner::setErrorTrap(TrapHandler handler) {
    if (!handler) {
        clearErrorTrap();
        return;
    }
    state_.trapHandler = std::move(handler);
}

void StatementRunner::clearErrorTrap() {
    state_.trapHandler.reset();
    if (!state_.handlerActive) return;
    ErrorCode pending = state_.errorNumber;
    // Only an ordinary error can be reported as pending; anything else stands for a bad
    // argument to the trap itself.
    if (pending == 0 || pending > 255) pending = kIllegalFunctionCall;
    raiseError(pending);
}

void StatementRunner::resumeAfterStatement() {
    if (!state_.handlerActive) raiseError(kResumeWithoutError);
    state_.errorNumber = 0;
    state_.handlerActive = false;
    bool hasNext =
        std::any_of(unit_.statements.begin(), unit_.statements.end(),
                    [this](const Statement& s) { return s.startOffset >= state_.failPoint; });
    if (!hasNext) raiseError(kNoStatementToResume);
    // The statement run() that entered the handler catches this and returns, so the code
    // goes on with the statement after the failed one, in the procedure that held it.
    throw Resumed{};
}

void StatementRunner::endProgram(EndCall from) {
    if (from == EndCall::MainFlow && state_.handlerActive) raiseError(kCannotContinue);
    state_.errorNumber = 0;
    throw ProgramEnd{0};
}

std::optional<std::uint16_t> StatementRunner::lineBefore(std::uint16_t point) const {
    std::optional<std::uint16_t> line;
    for (const Statement& s : unit_.statements) {
        if (s.startOffset >= point) break;
        line = s.lineNumber;
    }
    return line;
}

void StatementRunner::reportUntrapped() {
    FailureLocation location{lineBefore(state_.failPoint), unit_.name, unit_.segment,
                             state_.failPoint};
    writeErrorReport(console_, state_.errorNumber, location);
    throw ProgramEnd{state_.errorNumber};
}

}  // namespace rumo
