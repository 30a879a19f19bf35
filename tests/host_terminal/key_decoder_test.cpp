/*
 * Checks the way from raw terminal bytes to key presses at two levels. KeyDecoder is driven by
 * hand, with reads cut at chosen places and timeouts played by calls to expire(), so no real time
 * passes. TerminalInput runs against a pipe and reports through callbacks, which are collected in
 * order under a mutex until an end mark arrives. Expected keys are given by name and looked up
 * with keyPressByName, which ties both levels to the same key table.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/key_presses.h"
#include "platform/host/terminal/terminal_input.h"

namespace rumo::platform {
namespace {

// A script of reads: each chunk is fed as one read; "|" between chunks, "~" for a timeout.
std::vector<KeyPress> run(const std::vector<std::string>& steps) {
    // One decoder serves all steps, so an unfinished sequence carries over to the next read. What
    // is still pending at the end is not returned; a script has to finish with a timeout to see
    // it.
    KeyDecoder decoder;
    std::vector<KeyPress> keys;
    for (const std::string& step : steps) {
        // Only a step that is exactly "~" is a timeout; the tilde in "\x1b[3~" is fed as a byte.
        const std::vector<KeyPress> more =
            step == "~" ? decoder.expire()
                        : decoder.feed(std::span(reinterpret_cast<const std::uint8_t*>(step.data()),
                                                 step.size()));
        keys.insert(keys.end(), more.begin(), more.end());
    }
    return keys;
}

std::vector<KeyPress> named(const std::vector<std::string>& names) {
    std::vector<KeyPress> keys;
    for (const std::string& name : names) {
        auto key = keyPressByName(name);
        EXPECT_TRUE(key) << name;
        // An unknown name has already failed the test; leaving it out lets the remaining keys
        // still be compared.
        if (key) keys.push_back(*key);
    }
    return keys;
}

TEST(KeyDecoder, SequencesAndBytes) {
    struct Case {
        std::vector<std::string> reads;
        std::vector<std::string> keys;
    };
    // The number after the semicolon is one more than the sum of shift 1, alt 2 and ctrl 4, so ;2
    // is shift, ;3 is GRPH and ;5 is ctrl. Typed text comes in as UTF-8 and leaves as Shift JIS:
    // E3 81 82 becomes 82 A0, two key presses.
    const Case cases[] = {
        {{"\x1b[A"}, {"up"}},
        {{"\x1b[B\x1b[C\x1b[D"}, {"down", "right", "left"}},
        {{"\x1bOA\x1bOB"}, {"up", "down"}},
        {{"\x1b[H\x1bOH\x1b[1~"}, {"home", "home", "home"}},
        {{"\x1b[2~\x1b[3~"}, {"ins", "del"}},
        {{"\x1b[5~\x1b[6~"}, {"rolldown", "rollup"}},
        {{"\x1bOP\x1bOS\x1b[15~\x1b[21~"}, {"f1", "f4", "f5", "f10"}},
        {{"\x1b[[A\x1b[[E"}, {"f1", "f5"}},
        {{"\x1b[1;2P\x1b[15;2~\x1b[21;2~"}, {"shift-f1", "shift-f5", "shift-f10"}},
        {{"\x1b[1;5A\x1b[1;3B"}, {"ctrl-up", "grph-down"}},
        {{"\x1b[28~\x1b[F\x1b[4~"}, {"help", "help", "help"}},
        {{"\x1b[23~\x1b[23;5~"}, {"copy", "ctrl-copy"}},
        {{"\x1b[24~", "\x1c"}, {"stop", "stop"}},
        {{"a", "A", "1", " "}, {"a", "A", "1", "space"}},
        {{"\x03\x13"}, {"ctrl-c", "ctrl-s"}},
        {{"\r\t\x7f\x01"}, {"enter", "tab", "bs", "ctrl-a"}},
        {{"\x1b"
          "a",
          "\x1b\x1b", "~"},
         {"grph-a", "esc", "esc"}},
        // Unknown sequences vanish without leaving stray characters.
        {{"\x1b[99~x\x1b[200Zy"}, {"x", "y"}},
        // Typed Japanese arrives as the machine's bytes.
        {{"あ"}, {"x82", "xa0"}},
        {{"ｱ¥"}, {"xb1", "\\"}},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& read : c.reads) label += read + "|";
        SCOPED_TRACE(label);
        EXPECT_EQ(run(c.reads), named(c.keys));
    }
}

TEST(KeyDecoder, LoneEscapeNeedsTheTimeout) {
    KeyDecoder decoder;
    const std::uint8_t escape[] = {0x1B};
    // ESC alone could still open a sequence, so it is held back until expire() settles it.
    EXPECT_TRUE(decoder.feed(escape).empty());
    EXPECT_TRUE(decoder.pending());
    EXPECT_EQ(decoder.expire(), named({"esc"}));
    EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoder, SplitReadsAndEscapeTimeouts) {
    struct Case {
        std::vector<std::string> reads;
        std::vector<std::string> keys;
    };
    // Where the input is cut must not matter unless a timeout falls in between. After a timeout
    // the held bytes become plain keys, so the 2 that follows "\x1b[1" is just a 2, while an
    // unfinished UTF-8 character is dropped whole.
    const Case cases[] = {
        {{"\x1b", "[", "A"}, {"up"}},
        {{"\x1b[1", ";5", "A"}, {"ctrl-up"}},
        {{"\x1bO", "B"}, {"down"}},
        {{"\xe3\x81", "\x82"}, {"x82", "xa0"}},
        // tmux sends Escape then Left in one read.
        {{"\x1b\x1b[D"}, {"esc", "left"}},
        {{"\x1b", "\x1b[D"}, {"esc", "left"}},
        {{"\x1b", "~", "\x1b[A"}, {"esc", "up"}},
        // A sequence cut off by the timeout: ESC, then what came after it as typed.
        {{"\x1b[", "~"}, {"esc", "["}},
        {{"\x1b[1", "~", "2"}, {"esc", "[", "1", "2"}},
        {{"\xe3\x81", "~", "a"}, {"a"}},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& read : c.reads) label += read + "|";
        SCOPED_TRACE(label);
        EXPECT_EQ(run(c.reads), named(c.keys));
    }
}

std::string describe(const KeyPress& key) {
    // The text form lets keys and the word SUSPEND share one ordered list.
    return std::to_string(key.entry.character) + "/" + std::to_string(key.entry.keyCode) + "/" +
           std::to_string(key.shiftState);
}

std::string code(const std::string& name) {
    const auto key = keyPressByName(name);
    EXPECT_TRUE(key) << name;
    return key ? describe(*key) : name;
}

// What the input thread hands on for bytes written to its descriptor in one go: key names,
// and "SUSPEND" where it asked for the suspend.
std::vector<std::string> inputEvents(const std::string& bytes, bool suspendAllowed) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    // Called from the callbacks while the test thread waits on the same list, hence the lock.
    auto record = [&](std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        changed.notify_all();
    };
    TerminalInput input(
        fds[0], [&](const KeyPress& key) { record(describe(key)); }, [] {},
        std::chrono::milliseconds(30),
        [&] {
            record("SUSPEND");
            // The answer decides what becomes of CTRL+Z: true uses it up, false lets it go on as
            // an ordinary key, so a refusal shows as SUSPEND followed by ctrl-z.
            return suspendAllowed;
        });
    // The end mark: a key that is always a key.
    const std::string written = bytes + "z";
    EXPECT_EQ(write(fds[1], written.data(), written.size()), static_cast<ssize_t>(written.size()));
    const std::string end = code("z");
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5),
                         [&] { return !events.empty() && events.back() == end; });
    }
    // Has to come before the closes, so that the input is not left reading a closed descriptor,
    // and before events is used below without the lock.
    input.stop();
    close(fds[0]);
    close(fds[1]);
    events.pop_back();
    return events;
}

TEST(TerminalInput, CtrlZSuspendsAfterTheKeysBeforeItAndBeforeTheKeysAfterIt) {
    struct Case {
        const char* label;
        std::string bytes;
        bool suspendAllowed;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"keys around the suspend",
         "a\x1b[A\x1a"
         "b",
         true,
         {code("a"), code("up"), "SUSPEND", code("b")}},
        {"twice", "\x1a\x1a", true, {"SUSPEND", "SUSPEND"}},
        {"no suspend here: an ordinary key",
         "a\x1a",
         false,
         {code("a"), "SUSPEND", code("ctrl-z")}},
        // Alt+CTRL+Z comes as ESC and the byte together: the GRPH form of the key.
        {"after ESC", "\x1b\x1a", true, {code("grph-ctrl-z")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(inputEvents(c.bytes, c.suspendAllowed), c.events);
    }
}

}  // namespace
}  // namespace rumo::platform
