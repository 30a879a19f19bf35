#pragma once
// The error trap and the statement runner of the player's code.
//
// The player's code is a list of statements, each run through StatementRunner::run: the break
// check first, then the statement's body. A body that raises an error is abandoned at once,
// and the runner decides what follows. With the player's trap installed and no handler
// active, the handler runs right there, inside the statement that failed (and so inside the
// procedure that holds it). The handler either calls resumeAfterStatement, after which run()
// returns and the caller goes on with its next statement, or endProgram. An error the trap
// does not take is reported on the console and ends the program (ProgramEnd).
//
//     runner.run(Step::OpenDocument, [&] { openForInput(documentName, 1, 10000); });
//     runner.run(Step::InstallTrap, [&] { runner.setErrorTrap(handler); });
//     ...
//     // The handler's own statements run through the runner too.
//     auto handler = [&] {
//         runner.run(Step::HandlerTest, [&] {
//             if (runner.currentError() == 5) runner.resumeAfterStatement();
//         });
//         runner.run(Step::HandlerEnd, [&] { runner.endProgram(); });
//     };
//
// Each statement of the code unit has an entry in its statement table, in program order;
// procedures' statements and the end of each branch of a conditional included. A branch end
// does nothing but is still a statement: the break check runs before it, and it is where the
// code resumes after a failure in the branch's last statement.
//
// Addresses: the whole unit lies in one segment (CodeUnit::segment). Statement i starts at
// offset kFirstStatementOffset + i * kStatementSpacing (makeStatementTable), and the failing
// point of a statement is its start plus kFailPointOffset, the point just behind the call
// that failed. The report names that point; resumption continues at the first statement that
// starts at or after it.

#include <array>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/dos.h"
#include "runtime/error.h"
#include "runtime/error_report.h"
#include "runtime/service_hooks.h"

namespace rumo {

struct Statement {
    std::uint16_t startOffset = 0;
    std::uint16_t lineNumber = 0;
};

inline constexpr std::uint16_t kPlayerCodeSegment = 0x1000;
inline constexpr std::uint16_t kFirstStatementOffset = 0x0010;
inline constexpr std::uint16_t kStatementSpacing = 0x0010;
inline constexpr std::uint16_t kFailPointOffset = 0x0005;

// Count statements, evenly spaced, all with line number 0 (the player numbers no line).
template <std::size_t Count>
constexpr std::array<Statement, Count> makeStatementTable() {
    static_assert(kFirstStatementOffset + Count * kStatementSpacing <= 0x10000,
                  "the code unit must fit its segment");
    std::array<Statement, Count> table{};
    for (std::size_t i = 0; i < Count; ++i) {
        table[i].startOffset =
            static_cast<std::uint16_t>(kFirstStatementOffset + i * kStatementSpacing);
    }
    return table;
}

struct CodeUnit {
    std::string_view name = "RUMO    ";  // 8 bytes, printed in reports
    std::uint16_t segment = kPlayerCodeSegment;
    std::span<const Statement> statements;  // program order, starts increasing
};

using TrapHandler = std::function<void()>;

// Where endProgram is called from: the player's main flow (the end of the handler), or a
// procedure (the quit key).
enum class EndCall { MainFlow, Procedure };

// The one error state of the program.
struct ErrorState {
    ErrorCode errorNumber = 0;
    bool handlerActive = false;
    std::optional<TrapHandler> trapHandler;
    std::uint16_t failPoint = 0;
    std::uint16_t failLine = 0;
};

class StatementRunner {
  public:
    StatementRunner(const CodeUnit& unit, platform::DosConsole& console, BreakChecker& breaks)
        : unit_(unit), console_(console), breaks_(breaks) {}
    StatementRunner(const StatementRunner&) = delete;
    StatementRunner& operator=(const StatementRunner&) = delete;

    // Runs one statement: the break check, then the body. Returns normally when the body
    // completed or when the handler resumed after its failure.
    template <typename Body>
    void run(std::size_t statement, Body&& body);
    template <typename Step, typename Body>
    requires std::is_enum_v<Step>
    void run(Step statement, Body&& body) {
        run(static_cast<std::size_t>(statement), std::forward<Body>(body));
    }
    // The end of a branch of a conditional: a statement with nothing to do.
    template <typename Step>
    void branchEnd(Step statement) {
        run(statement, [] {});
    }

    // Code outside every statement (the start-up and the player's entry): an error that
    // reaches here is reported as untrapped with no line number.
    template <typename Body>
    void runUnit(Body&& body);

    // Installs the player's handler. Given nothing, clears the trap; when that happens while
    // the handler is active, the pending error is reported as untrapped.
    void setErrorTrap(TrapHandler handler);
    void clearErrorTrap();
    ErrorCode currentError() const { return state_.errorNumber; }
    // Leaves the handler: run() of the failed statement returns and the next one follows.
    [[noreturn]] void resumeAfterStatement();
    // The orderly end of the player. From the main flow while the handler is active it
    // raises error 19 instead (the handler did not resume).
    [[noreturn]] void endProgram(EndCall from = EndCall::MainFlow);
    // The first step of the orderly end: nothing is trapped any more.
    void stopTrapping() { state_.handlerActive = true; }

    const ErrorState& state() const { return state_; }

  private:
    struct Resumed {};

    void trap(std::size_t statement, ErrorCode code);
    [[noreturn]] void reportUntrapped();
    std::optional<std::uint16_t> lineBefore(std::uint16_t point) const;

    const CodeUnit& unit_;
    platform::DosConsole& console_;
    BreakChecker& breaks_;
    ErrorState state_;
};

template <typename Body>
void StatementRunner::run(std::size_t statement, Body&& body) {
    assert(statement < unit_.statements.size());
    breaks_.checkBreak();
    std::optional<ErrorCode> raised;
    try {
        std::forward<Body>(body)();
    } catch (const RaisedError& error) {
        raised = error.code;
    }
    if (raised) trap(statement, *raised);
}

template <typename Body>
void StatementRunner::runUnit(Body&& body) {
    std::optional<ErrorCode> raised;
    try {
        std::forward<Body>(body)();
    } catch (const RaisedError& error) {
        raised = error.code;
    }
    if (raised) {
        state_.errorNumber = *raised;
        state_.failPoint = 0;
        reportUntrapped();
    }
}

}  // namespace rumo
