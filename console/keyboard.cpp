#include "console/keyboard.h"

#include <optional>

#include "console/key_tables.h"
#include "document/strings.h"
#include "platform/shift_jis.h"
#include "runtime/error.h"

namespace rumo {

namespace shift_jis = platform::shift_jis;

namespace {

// About a second of ticks: a paused program wakes for keys, not for the clock.
constexpr std::uint64_t kPausedPassTicks = 600;

constexpr std::uint8_t kHelpSecondByte = 0x01;
constexpr std::uint8_t kHelpTakenAs = 0x0E;

bool held(std::uint8_t shiftState, std::uint8_t bit) {
    return (shiftState & bit) != 0;
}

// Keys that leave a pause in force: INS and CAPS, KANA and GRPH are used up, SHIFT and
// CTRL stay in the buffer (so that CTRL+C can still be typed).
StoredKeyDecision decidePausedKey(std::uint8_t keyCode) {
    using namespace platform::key_code;
    switch (keyCode) {
        case kIns:
        case kCaps:
        case kKana:
        case kGrph:
            return {.removeEntry = true};
        case kCtrl:
        case kShift:
            return {};
        default:
            return {.removeEntry = true, .pauseRequest = true};
    }
}

// GRPH with these bytes gives nothing: ESC, BS, TAB and RETURN.
bool droppedWithGrph(std::uint8_t byte) {
    return byte == 0x1B || byte == 0x08 || byte == 0x09 || byte == 0x0D;
}

}  // namespace

StoredKeyDecision decideStoredKey(platform::KeyEntry entry, std::uint8_t shiftState, bool paused,
                                  bool networkInstalled) {
    using namespace platform;
    const bool ctrl = held(shiftState, shift_bit::kCtrl);
    const bool grph = held(shiftState, shift_bit::kGrph);

    StoredKeyDecision decision;
    if (ctrl && entry.keyCode == key_code::kCopy) {
        decision.echoRequest = true;
    } else if (ctrl && entry.keyCode == key_code::kS) {
        return {.removeEntry = true, .pauseRequest = !grph && !paused};
    } else if (ctrl && entry.keyCode == key_code::kC) {
        if (grph) {
            if (!networkInstalled) return {.removeEntry = true};
        } else if (paused) {
            return {.removeEntry = true, .pauseRequest = true};
        } else {
            return {.removeEntry = true, .breakRequest = true};
        }
    }
    if (!paused) return decision;
    StoredKeyDecision pausedDecision = decidePausedKey(entry.keyCode);
    pausedDecision.echoRequest = decision.echoRequest;
    return pausedDecision;
}

Keyboard::Keyboard(platform::DosSystem& system, platform::DosConsole& dos,
                   platform::KeyboardHardware& hardware, platform::ToneHardware& tone,
                   ConsoleState& console)
    : system_(system), dos_(dos), hardware_(hardware), tone_(tone), console_(console) {}

Keyboard::~Keyboard() {
    // The hardware must never call into a keyboard that is gone.
    if (state_.handlersInstalled || state_.functionKeysSaved) giveBackHandlers();
}

void Keyboard::setUp() {
    state_.savedFunctionKeys = hardware_.readFunctionKeys();
    state_.functionKeysSaved = true;
    hardware_.writeFunctionKeys(kProgramFunctionKeys);
    networkInstalled_ = system_.version().major >= 3 && dos_.networkInstalled();
    hardware_.setStopHandler(this);
}

void Keyboard::giveBackHandlers() {
    hardware_.setKeyboardHandler(nullptr);
    hardware_.setStopHandler(nullptr);
    state_.handlersInstalled = false;
}

void Keyboard::giveBackFunctionKeys() {
    if (!state_.functionKeysSaved) return;
    hardware_.writeFunctionKeys(state_.savedFunctionKeys);
    state_.functionKeysSaved = false;
}

ByteString Keyboard::pollKey() {
    if (state_.inputRedirected) return pollRedirected();
    for (;;) {
        std::optional<ConsoleKey> key = readConsoleKey();
        if (!key) return {};
        if (!key->isPair) {
            ByteString single;
            single.push(key->first);
            return single;
        }
        if (std::optional<ByteString> translated = translateKey(key->first, key->second)) {
            return *translated;
        }
    }
}

ByteString Keyboard::pollRedirected() {
    // The end of the redirected input is the end of the program, without a word.
    std::optional<std::uint8_t> first = dos_.readStandardInput();
    if (!first) throw ProgramEnd{0};
    ByteString key;
    key.push(*first);
    if (shift_jis::isLeadByte(*first)) {
        std::optional<std::uint8_t> second = dos_.readStandardInput();
        if (!second) throw ProgramEnd{0};
        key.push(*second);
    }
    return key;
}

std::optional<Keyboard::ConsoleKey> Keyboard::readConsoleKey() {
    using namespace platform;
    for (;;) {
        std::uint8_t first = dos_.readDirect().value_or(0);
        if (first == 0) first = dos_.readDirect().value_or(0);
        if (first == 0) return std::nullopt;

        const std::uint8_t shiftState = hardware_.shiftState();
        const bool grph = held(shiftState, shift_bit::kGrph);
        const bool ctrl = held(shiftState, shift_bit::kCtrl);
        if (grph && droppedWithGrph(first)) continue;

        if (first != kFunctionKeyPrefix && first != kEditKeyPrefix &&
            !shift_jis::isLeadByte(first)) {
            return ConsoleKey{first, 0, false};
        }
        std::uint8_t second = dos_.readWaiting();
        if (first == kEditKeyPrefix && second == kHelpSecondByte) second = kHelpTakenAs;
        // The cursor and editing keys with CTRL or GRPH held mean nothing to the program.
        if ((ctrl || grph) && first == kEditKeyPrefix) continue;
        return ConsoleKey{first, second, true};
    }
}

void Keyboard::installHandlers() {
    hardware_.setKeyboardHandler(this);
    hardware_.setStopHandler(this);
    state_.handlersInstalled = true;
}

void Keyboard::checkBreak() {
    if (!state_.handlersInstalled) installHandlers();
    bool breakDue = false;
    bool endDue = false;
    for (;;) {
        // One exchange: a request posted while the flags are looked at is not lost.
        // Looked at first, taken only when set: the check runs at every wait of the program.
        if (state_.requestPosted.load(std::memory_order_acquire) &&
            state_.requestPosted.exchange(false, std::memory_order_acq_rel)) {
            bool found = true;
            if (state_.echoRequest.exchange(false)) {
                console_.printerEcho = !console_.printerEcho;
            } else if (state_.pauseRequest.exchange(false)) {
                setPaused(!state_.paused);
            } else if (state_.breakRequest.exchange(false)) {
                breakDue = true;
                setPaused(false);
            } else if (state_.endRequest.exchange(false)) {
                endDue = true;
                setPaused(false);
            } else {
                found = false;
            }
            if (found) {
                state_.requestPosted = true;
                continue;
            }
        }
        if (!state_.paused) break;
        // A pause that no key can end any more (a key script used up) ends at once, as the
        // wait for a key then does: the program would otherwise wait for good.
        if (!tone_.wakeCanCome()) {
            setPaused(false);
            break;
        }
        // Paused: nothing happens until a key or STOP arrives (either wakes the wait); the
        // music queued goes on. The far tick only bounds how long one pass may sleep.
        tone_.waitUntilTick(tone_.tickNumber() + kPausedPassTicks);
    }
    if (breakDue) breakProgram();
    if (endDue) throw ProgramEnd{0};
}

void Keyboard::setPaused(bool paused) {
    if (state_.paused == paused) return;
    state_.paused = paused;
    if (pauseListener_) pauseListener_(paused);
}

void Keyboard::breakProgram() {
    dos_.flushKeyboard();
    for (const char* c = kBreakMessage; *c != '\0'; ++c) {
        dos_.writeDirect(static_cast<std::uint8_t>(*c));
    }
    throw ProgramEnd{kBreakMarker};
}

void Keyboard::requestEnd() {
    state_.endRequest = true;
    state_.requestPosted = true;
}

bool Keyboard::onKeyStored(platform::KeyEntry entry, std::uint8_t shiftState) {
    const StoredKeyDecision decision =
        decideStoredKey(entry, shiftState, state_.paused, networkInstalled_);
    if (decision.echoRequest) state_.echoRequest = true;
    if (decision.pauseRequest) state_.pauseRequest = true;
    if (decision.breakRequest) state_.breakRequest = true;
    if (decision.removeEntry || decision.echoRequest || decision.pauseRequest ||
        decision.breakRequest) {
        state_.requestPosted = true;
    }
    return decision.removeEntry;
}

void Keyboard::onStopKey() {
    state_.breakRequest = true;
    state_.requestPosted = true;
}

}  // namespace rumo
