/*
 * Drives a StatementRunner through a miniature program and checks how errors, breaks and end calls
 * move control. MiniProgram joins the runner to a fake console and a break counter; its steps
 * leave a trace and raise the errors planted for them, and runToEnd turns the exception that ends
 * the program into an error number. Tests compare that number, the trace and the console's bytes.
 * Those about a single rule skip the main flow and run one statement with a trap of their own.
 */
#include "runtime/error_state.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fakes.h"

namespace rumo {
namespace {

using testing::CountingBreaks;
using testing::FakeConsole;
using testing::shiftJis;

// A program shaped like the player: a main flow that opens, installs the trap and calls a
// procedure, the handler at its bottom (resume on error 5, else end), then the procedure.
enum class Step : std::size_t {
    // The values index the statement table, so the order here is the layout of the unit. The tests
    // rely on it: First must stay at index 2, and ProcedureThird must stay last.
    Open,
    InstallTrap,
    First,
    Second,
    CallProcedure,
    Last,
    HandlerTest,
    HandlerResume,
    HandlerBranchEnd,
    HandlerEnd,
    ProcedureFirst,
    ProcedureSecond,
    ProcedureThird,
    // Gives the table its size and also means "no step" in quitAt, so new steps belong above it.
    Count
};

constexpr auto kTable = makeStatementTable<static_cast<std::size_t>(Step::Count)>();

// The address that a report gives for a failure in this step, taken from the same table the runner
// uses.
std::string failPointAddress(Step step) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", kPlayerCodeSegment,
                  kTable[static_cast<std::size_t>(step)].startOffset + kFailPointOffset);
    return text;
}

std::string reportOf(const std::string& message, Step at) {
    return "\r\n" + shiftJis(message) + "\r\nline=0  module=RUMO     at address " +
           failPointAddress(at) + "\r\n";
}

struct MiniProgram {
    FakeConsole console;
    CountingBreaks breaks;
    CodeUnit unit{.statements = kTable};
    // Built from the three members above it. Members are initialised in the order of their
    // declaration, so it must stay below them.
    StatementRunner runner{unit, console, breaks};
    std::vector<std::string> trace;
    std::map<Step, ErrorCode> faults;
    Step quitAt = Step::Count;

    // Leaves "name" on entry and "name done" if the body gets to its end. A raised error or an end
    // call leaves the body in between, so an entry without its "done" marks where a statement was
    // cut short.
    void step(Step s, const char* name) {
        runner.run(s, [&] {
            trace.push_back(name);
            if (auto fault = faults.find(s); fault != faults.end()) raiseError(fault->second);
            if (s == quitAt) runner.endProgram(EndCall::Procedure);
            trace.push_back(std::string(name) + " done");
        });
    }

    // For error 5 the resume leaves the handler from inside the test statement, so the two
    // statements below it are not reached. Any other error runs on to the end call, which turns it
    // into the cannot-continue error; with no error the same call ends quietly.
    void handler() {
        runner.run(Step::HandlerTest, [&] {
            trace.push_back("handler " + std::to_string(runner.currentError()));
            if (runner.currentError() == kIllegalFunctionCall) {
                runner.run(Step::HandlerResume, [&] { runner.resumeAfterStatement(); });
            }
        });
        // Counts as a statement with a break check of its own. A quiet run has 6 checks in the
        // main flow, 3 in the procedure and 3 here, which makes 12.
        runner.branchEnd(Step::HandlerBranchEnd);
        runner.run(Step::HandlerEnd, [&] { runner.endProgram(); });
    }

    void procedure() {
        step(Step::ProcedureFirst, "p1");
        step(Step::ProcedureSecond, "p2");
        step(Step::ProcedureThird, "p3");
    }

    void mainFlow() {
        step(Step::Open, "open");
        // From here on an error reaches the handler. One in Open comes too early for that and is
        // reported where it happened.
        runner.run(Step::InstallTrap, [&] { runner.setErrorTrap([this] { handler(); }); });
        step(Step::First, "first");
        step(Step::Second, "second");
        // This statement is still running while the procedure's statements run inside it. An error
        // there resumes after the inner statement, not after this call.
        runner.run(Step::CallProcedure, [&] { procedure(); });
        step(Step::Last, "last");
        // The handler's code lies at the bottom of the main flow, so a run without errors falls
        // into it, with error number 0.
        handler();
    }

    // The pending error number the program ended with.
    ErrorCode runToEnd() {
        try {
            runner.runUnit([&] { mainFlow(); });
        } catch (const ProgramEnd& end) {
            return end.pendingError;
        }
        // Reached if the flow returns without an end call. ADD_FAILURE does not leave the
        // function, so a value must still follow.
        ADD_FAILURE() << "the program did not end";
        return 0xFFFF;
    }
};

std::string joined(const std::vector<std::string>& trace) {
    std::string text;
    for (const std::string& entry : trace) text += (text.empty() ? "" : ", ") + entry;
    return text;
}

// The trace shows where control went. With error 5 in p2 it reads "p2, handler 5, p3": the rest of
// p2 is lost, and the closing "handler 0" shows that the error was cleared. An internal failure
// leaves no handler entry even though the trap is set.
TEST(ErrorTrap, OutcomesOfTheHandlersPolicy) {
    struct Case {
        const char* name;
        std::map<Step, ErrorCode> faults;
        Step quitAt;
        const char* trace;
        ErrorCode pending;
        std::string report;
    };
    // The table keeps a bare pointer to this text, so the string must outlive the cases.
    const std::string all =
        "open, open done, first, first done, second, second done, p1, p1 done, p2, p2 done, "
        "p3, p3 done, last, last done, handler 0";
    const Case cases[] = {
        {"no error: the handler's code ends quietly", {}, Step::Count, all.c_str(), 0, ""},
        {"error 5 skips the rest of its statement only",
         {{Step::Second, kIllegalFunctionCall}},
         Step::Count,
         "open, open done, first, first done, second, handler 5, p1, p1 done, p2, p2 done, "
         "p3, p3 done, last, last done, handler 0",
         0,
         ""},
        {"error 5 inside the procedure resumes inside it",
         {{Step::ProcedureSecond, kIllegalFunctionCall}},
         Step::Count,
         "open, open done, first, first done, second, second done, p1, p1 done, p2, "
         "handler 5, p3, p3 done, last, last done, handler 0",
         0,
         ""},
        {"another error ends with the error-19 report at the end call",
         {{Step::Second, kInputPastEnd}},
         Step::Count,
         "open, open done, first, first done, second, handler 62",
         kCannotContinue,
         reportOf("継続できません(ERR=17)", Step::HandlerEnd)},
        {"another error inside the procedure ends the same way",
         {{Step::ProcedureFirst, kOutOfStringSpace}},
         Step::Count,
         "open, open done, first, first done, second, second done, p1, handler 14",
         kCannotContinue,
         reportOf("継続できません(ERR=17)", Step::HandlerEnd)},
        {"an error before the trap is reported where it happened",
         {{Step::Open, kFileNotFound}},
         Step::Count,
         "open",
         kFileNotFound,
         reportOf("ファイルが見つかりません(ERR=53)", Step::Open)},
        {"an internal failure is never trapped",
         {{Step::First, kStringSpaceCorrupt}},
         Step::Count,
         "open, open done, first",
         kStringSpaceCorrupt,
         reportOf("文字列領域が不正です", Step::First)},
        {"the quit key inside the procedure ends quietly",
         {},
         Step::ProcedureSecond,
         "open, open done, first, first done, second, second done, p1, p1 done, p2",
         0,
         ""},
    };
    for (const Case& c : cases) {
        MiniProgram program;
        program.faults = c.faults;
        program.quitAt = c.quitAt;
        EXPECT_EQ(program.runToEnd(), c.pending) << c.name;
        EXPECT_EQ(joined(program.trace), c.trace) << c.name;
        EXPECT_EQ(program.console.direct, c.report) << c.name;
    }
}

TEST(ErrorTrap, StateWhileTheHandlerRuns) {
    MiniProgram program;
    program.faults = {{Step::First, kIllegalFunctionCall}};
    ErrorState seen;
    program.runner.setErrorTrap([&] {
        // The copy must be taken before the resume, which clears the error and does not come back
        // here.
        seen = program.runner.state();
        program.runner.resumeAfterStatement();
    });
    program.runner.run(Step::First, [&] { raiseError(kIllegalFunctionCall); });
    EXPECT_EQ(seen.errorNumber, kIllegalFunctionCall);
    EXPECT_TRUE(seen.handlerActive);
    // Index 2 is Step::First, the statement that failed.
    EXPECT_EQ(seen.failPoint, kTable[2].startOffset + kFailPointOffset);
    EXPECT_EQ(seen.failLine, 0);
    // Resumption leaves no error behind.
    EXPECT_EQ(program.runner.currentError(), 0);
    EXPECT_FALSE(program.runner.state().handlerActive);
}

TEST(ErrorTrap, BreakCheckRunsBeforeEveryStatement) {
    MiniProgram program;
    EXPECT_EQ(program.runToEnd(), 0);
    // 13 statements run; the handler's resume statement only runs after an error 5.
    EXPECT_EQ(program.breaks.checks, 12);

    MiniProgram stopped;
    // The second statement, which installs the trap, writes no trace, so "open, open done" is all
    // that two finished statements leave.
    stopped.breaks.breakAtCheck = 3;  // before the third statement
    EXPECT_EQ(stopped.runToEnd(), kBreakMarker);
    EXPECT_EQ(joined(stopped.trace), "open, open done");
}

TEST(ErrorTrap, ResumingWithNothingAfterTheFailure) {
    // The last statement of the unit fails and the handler resumes: there is no statement to
    // continue at, an internal failure reported without a line.
    MiniProgram program;
    program.runner.setErrorTrap([&] {
        // Here the resume itself is what fails, so the report names this statement and not the one
        // that raised error 5.
        program.runner.run(Step::HandlerResume, [&] { program.runner.resumeAfterStatement(); });
    });
    ErrorCode pending = 0;
    try {
        program.runner.run(Step::ProcedureThird, [] { raiseError(kIllegalFunctionCall); });
    } catch (const ProgramEnd& end) {
        pending = end.pendingError;
    }
    EXPECT_EQ(pending, kNoStatementToResume);
    EXPECT_EQ(program.console.direct, "\r\n[No line number]  module=RUMO     at address " +
                                          failPointAddress(Step::HandlerResume) + "\r\n");
}

TEST(ErrorTrap, ClearingTheTrapInsideTheHandlerReportsThePendingError) {
    MiniProgram program;
    program.runner.setErrorTrap([&] {
        // Removing the trap while an error is being handled raises that error again, now
        // untrapped. Its number stays the same, but the report names this statement and not First.
        program.runner.run(Step::HandlerTest, [&] { program.runner.setErrorTrap(nullptr); });
    });
    ErrorCode pending = 0;
    try {
        program.runner.run(Step::First, [] { raiseError(kFileNotFound); });
    } catch (const ProgramEnd& end) {
        pending = end.pendingError;
    }
    EXPECT_EQ(pending, kFileNotFound);
    EXPECT_EQ(program.console.direct,
              reportOf("ファイルが見つかりません(ERR=53)", Step::HandlerTest));
}

TEST(ErrorTrap, ErrorOutsideEveryStatementHasNoLineNumber) {
    MiniProgram program;
    ErrorCode pending = 0;
    try {
        // No statement has started, so there is no line to name and the offset in the report is
        // 0000.
        program.runner.runUnit([] { raiseError(kOutOfMemory); });
    } catch (const ProgramEnd& end) {
        pending = end.pendingError;
    }
    EXPECT_EQ(pending, kOutOfMemory);
    EXPECT_EQ(program.console.direct, "\r\n" + shiftJis("メモリが足りません(ERR=7)") +
                                          "\r\n[No line number]  module=RUMO     at address "
                                          "1000:0000\r\n");
}

}  // namespace
}  // namespace rumo
