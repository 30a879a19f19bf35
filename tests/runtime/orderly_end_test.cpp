/*
 * Checks how a program ends and how its start-up can fail, by comparing exit codes, console output
 * and the order of steps. The lifecycle tests work on an Ending, whose console, clock and hooks
 * all append to one event list, so that steps taken through different objects can be compared as a
 * single sequence. Taking the console settings comes before the end, which puts them back; two
 * tests leave that call out to show what the end does without it. The failures of the start-up
 * layer need only a console.
 */
#include "runtime/orderly_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"

namespace rumo {
namespace {

using testing::CountingBreaks;
using testing::FakeConsole;
using testing::shiftJis;
using testing::TickClock;

class FakeSystem : public platform::DosSystem {
  public:
    // Only the version test sets this, and it must do so before checkSystemVersion runs.
    platform::DosVersion dosVersion;
    platform::DosVersion version() override { return dosVersion; }
    std::string commandTail() override { return ""; }
};

constexpr auto kTable = makeStatementTable<4>();

// Members are initialised in the order they are declared. The runner is built from unit, console
// and breaks, and life from system, console and clock, so those must stay above them. The hooks
// capture this, so a copied or moved Ending would go on writing to the first one's list.
struct Ending {
    std::vector<std::string> events;
    FakeSystem system;
    FakeConsole console;
    TickClock clock;
    CountingBreaks breaks;
    CodeUnit unit{.statements = kTable};
    StatementRunner runner{unit, console, breaks};
    ProgramLifecycle life{system, console, clock};

    Ending() {
        console.events = &events;
        clock.events = &events;
        life.hooks.closeFiles = [this] { events.push_back("closeFiles"); };
        life.hooks.stopSound = [this] { events.push_back("stopSound"); };
        life.hooks.restoreConsole = [this] { events.push_back("restoreConsole"); };
    }
};

// One event although it is written byte by byte, because the fake console joins direct output
// until another event comes between. The line end after the key press is an event of its own for
// that reason: readWaiting stands before it.
const std::string kPromptWrite = "write:\r\n" + shiftJis("何かキーを押してください");

TEST(OrderlyEnd, StepsInOrderWithTheKeyPrompt) {
    Ending ending;
    ending.life.takeConsoleSettings();
    std::uint64_t startTick = ending.clock.ticks;
    EXPECT_EQ(ending.life.end(kCannotContinue, ending.runner), 1);
    const std::vector<std::string> expected = {
        "setBreakChecking:off", "closeFiles", "stopSound",
        kPromptWrite,           "ticks",      "flushKeyboard",
        "readWaiting",          "write:\r\n", "restoreConsole",
        "setBreakChecking:on"};
    EXPECT_EQ(ending.events, expected);
    // Together the two bounds allow kPromptPauseTicks or one tick more. The event list can't show
    // this, since a run of ticks is logged as one "ticks".
    EXPECT_GE(ending.clock.ticks - startTick, kPromptPauseTicks);
    EXPECT_LT(ending.clock.ticks - startTick, kPromptPauseTicks + 2);
    EXPECT_TRUE(ending.runner.state().handlerActive) << "nothing is trapped during the end";
}

// The prompt needs a pending code other than 0 and both handles on the console. The exit code
// follows the pending code alone: kFileNotFound gives 1 with or without a prompt, while
// kBreakMarker prompts and still gives 0.
TEST(OrderlyEnd, PromptOnlyForAPendingErrorOnTheConsoleAndFailureOnlyAfterAReport) {
    struct Case {
        const char* name;
        ErrorCode pending;
        bool inputIsConsole;
        bool outputIsConsole;
        bool prompt;
        int exitCode;
    };
    // clang-format off
    const Case cases[] = {
        {"quiet end",         0,               true,  true,  false, 0},
        {"untrapped error",   kFileNotFound,   true,  true,  true,  1},
        {"break",             kBreakMarker,    true,  true,  true,  0},
        {"input redirected",  kFileNotFound,   false, true,  false, 1},
        {"output redirected", kCannotContinue, true,  false, false, 1},
        {"both redirected",   kCannotContinue, false, false, false, 1},
        {"internal failure",  0x9400,          true,  true,  true,  1},
    };
    // clang-format on
    for (const Case& c : cases) {
        Ending ending;
        ending.console.inputIsConsole = c.inputIsConsole;
        ending.console.outputIsConsole = c.outputIsConsole;
        ending.life.takeConsoleSettings();
        // What the handles are is decided at start, not at the end.
        ending.console.inputIsConsole = ending.console.outputIsConsole = true;
        EXPECT_EQ(ending.life.end(c.pending, ending.runner), c.exitCode) << c.name;
        EXPECT_EQ(ending.console.direct.empty(), !c.prompt) << c.name;
        // The clock starts at 1 and moves only when waited on, so a higher number means that the
        // pause before the key was taken.
        EXPECT_EQ(ending.clock.ticks > 1, c.prompt) << c.name;
        EXPECT_EQ(ending.events.back(), "setBreakChecking:on") << c.name;
    }
}

TEST(OrderlyEnd, VersionTestsOfTheStartUp) {
    struct Case {
        std::uint8_t major;
        std::uint8_t minor;
        StartUp outcome;
        bool tooOld;
    };
    // Minor versions compare as whole numbers, not as decimals: 2.9 is too old and 2.10 is not.
    // Major 1 leaves quietly, with no message and no ProgramEnd.
    const Case cases[] = {
        {1, 25, StartUp::ExitQuietly, false}, {2, 0, StartUp::Continue, true},
        {2, 9, StartUp::Continue, true},      {2, 10, StartUp::Continue, false},
        {3, 30, StartUp::Continue, false},    {10, 0, StartUp::Continue, false},
    };
    for (const Case& c : cases) {
        Ending ending;
        ending.system.dosVersion = {c.major, c.minor};
        ErrorCode pending = 0;
        StartUp outcome = StartUp::Continue;
        try {
            // When this throws, outcome keeps its starting value, so the rows marked tooOld check
            // the pending error and the message instead.
            outcome = ending.life.checkSystemVersion();
        } catch (const ProgramEnd& end) {
            pending = end.pendingError;
        }
        std::string version = std::to_string(c.major) + "." + std::to_string(c.minor);
        if (c.tooOld) {
            EXPECT_EQ(pending, kSystemTooOld) << version;
            EXPECT_EQ(ending.console.direct,
                      "\r\n" + shiftJis("MS-DOS 2.10 以降が必要です") + "\r\n")
                << version;
        } else {
            EXPECT_EQ(pending, 0) << version;
            EXPECT_EQ(outcome, c.outcome) << version;
            EXPECT_EQ(ending.console.direct, "") << version;
        }
    }
}

// The error code decides here: the settings are not taken in the next test either, yet
// kFileNotFound brings the prompt there. The sound and console hooks are filled but must not be
// called.
TEST(OrderlyEnd, StartUpFailureOnlyClosesFiles) {
    Ending ending;
    EXPECT_EQ(ending.life.end(kNotEnoughMemoryAtStart, ending.runner), 1);
    EXPECT_EQ(ending.events, std::vector<std::string>{"closeFiles"});
}

TEST(OrderlyEnd, EndBeforeAnyServiceWasSetUp) {
    // Hooks not filled yet and settings never taken: the end does only what applies.
    Ending ending;
    ending.life.hooks = {};
    // Set directly, so it logs nothing. The checks on the first and last event then show that the
    // end does not switch break checking when the settings were never taken.
    ending.console.breakCheckingOn = false;
    ending.life.end(kFileNotFound, ending.runner);
    EXPECT_EQ(ending.events.front(), kPromptWrite);
    EXPECT_EQ(ending.events.back(), "write:\r\n");
}

TEST(OrderlyEnd, StartUpLayerFailures) {
    FakeConsole console;
    EXPECT_EQ(reportStartUpLayerFailure(console, StartUpLayerFailure::StackOverflow), 255);
    EXPECT_EQ(console.direct, "\r\nrun-time error R6000\r\n- stack overflow\r\n");
    // Direct output accumulates, so the first message has to go before the second is compared.
    console.direct.clear();
    EXPECT_EQ(reportStartUpLayerFailure(console, StartUpLayerFailure::FloatingPointNotLoaded), 255);
    EXPECT_EQ(console.direct, "\r\nrun-time error R6002\r\n- floating point not loaded\r\n");
}

}  // namespace
}  // namespace rumo
