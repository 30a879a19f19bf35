#include "platform/common/keyboard_bios.h"

#include <array>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string_view>

namespace rumo::platform {

namespace {

constexpr std::size_t kFunctionKeyEntryBytes = 16;
constexpr std::size_t kFunctionKeyEntries = 20;
constexpr std::size_t kEditKeyEntryBytes = 6;
constexpr std::size_t kEditKeysOffset = kFunctionKeyEntries * kFunctionKeyEntryBytes;
// SHIFT+HOME/CLR has its own entry after the ten editing keys.
constexpr std::size_t kShiftHomeEntry = 10;

struct DefinitionSlot {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// Where the definition of a programmable key lies, or nothing for a key that gives its own
// character. The editing keys ROLL UP..HELP have consecutive key codes in the order of
// their entries.
std::optional<DefinitionSlot> definitionSlot(KeyEntry entry, std::uint8_t shiftState) {
    const bool shifted = (shiftState & shift_bit::kShift) != 0;
    if (entry.keyCode >= key_code::kF1 && entry.keyCode < key_code::kF1 + 10) {
        std::size_t index = entry.keyCode - key_code::kF1 + (shifted ? 10u : 0u);
        return DefinitionSlot{index * kFunctionKeyEntryBytes, kFunctionKeyEntryBytes};
    }
    if (entry.keyCode >= key_code::kRollUp && entry.keyCode <= key_code::kHelp) {
        std::size_t index = entry.keyCode - key_code::kRollUp;
        if (entry.keyCode == key_code::kHomeClr && shifted) index = kShiftHomeEntry;
        return DefinitionSlot{kEditKeysOffset + index * kEditKeyEntryBytes, kEditKeyEntryBytes};
    }
    return std::nullopt;
}

void putDefinition(FunctionKeyDefinitions& table, std::size_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        table[offset + i] = static_cast<std::uint8_t>(text[i]);
    }
}

}  // namespace

FunctionKeyDefinitions userFunctionKeyDefinitions() {
    // A typical user's set-up: escape sequences on F1..F10, command words on SHIFT+F1..F10,
    // the editing keys as the console's control codes.
    static constexpr std::array<std::string_view, kFunctionKeyEntries> kFunctionKeys = {"\x1bS",
                                                                                        "\x1bT",
                                                                                        "\x1bU",
                                                                                        "\x1bV",
                                                                                        "\x1bW",
                                                                                        "\x1b"
                                                                                        "E",
                                                                                        "\x1bJ",
                                                                                        "\x1bP",
                                                                                        "\x1bQ",
                                                                                        "\x1bZ",
                                                                                        "dir\r",
                                                                                        "type ",
                                                                                        "copy ",
                                                                                        "del ",
                                                                                        "ren ",
                                                                                        "md ",
                                                                                        "cd ",
                                                                                        "rd ",
                                                                                        "cls\r",
                                                                                        "ver\r"};
    static constexpr std::array<std::string_view, 11> kEditKeys = {
        "\x1bv", "\x1bw", "\x1bP", "\x7f", "\x0b", "\x08", "\x0c", "\x0a", "\x1a", "\x1bH", "\x1e"};
    FunctionKeyDefinitions table{};
    for (std::size_t i = 0; i < kFunctionKeys.size(); ++i) {
        putDefinition(table, i * kFunctionKeyEntryBytes, kFunctionKeys[i]);
    }
    for (std::size_t i = 0; i < kEditKeys.size(); ++i) {
        putDefinition(table, kEditKeysOffset + i * kEditKeyEntryBytes, kEditKeys[i]);
    }
    return table;
}

struct KeyboardBios::State {
    struct Stored {
        KeyEntry entry;
        std::uint8_t shiftState = 0;
    };

    std::mutex mutex;
    std::deque<Stored> buffer;
    // The bytes of a programmable key's definition still to be read.
    std::deque<std::uint8_t> expansion;
    std::uint8_t expansionShiftState = 0;
    std::uint8_t lastShiftState = 0;
    FunctionKeyDefinitions definitions = userFunctionKeyDefinitions();
    KeyboardHandler* keyboardHandler = nullptr;
    StopHandler* stopHandler = nullptr;
    // An end asked for while no STOP handler was installed, for the next one.
    bool endRequestPending = false;

    // Turns the entry into the bytes the console reads: its character, or its definition.
    void expand(const Stored& stored) {
        auto slot = definitionSlot(stored.entry, stored.shiftState);
        if (!slot) {
            expansion.push_back(stored.entry.character);
        } else {
            for (std::size_t i = 0; i < slot->length; ++i) {
                std::uint8_t byte = definitions[slot->offset + i];
                if (byte == 0) break;
                expansion.push_back(byte);
            }
        }
        expansionShiftState = stored.shiftState;
    }
};

KeyboardBios::KeyboardBios() : state_(std::make_unique<State>()) {}
KeyboardBios::~KeyboardBios() = default;

void KeyboardBios::press(const KeyPress& key) {
    std::lock_guard lock(state_->mutex);
    if (key.isStop) {
        if (state_->stopHandler != nullptr) state_->stopHandler->onStopKey();
        return;
    }
    // A full buffer drops the key, but the handler still sees it: otherwise CTRL+C and the
    // key that ends a pause would be lost, and a pause begun with a full buffer could never
    // be left.
    const bool stored = state_->buffer.size() < kKeyBufferEntries;
    if (stored) state_->buffer.push_back({key.entry, key.shiftState});
    if (state_->keyboardHandler != nullptr &&
        state_->keyboardHandler->onKeyStored(key.entry, key.shiftState) && stored) {
        state_->buffer.pop_back();
    }
}

std::optional<std::uint8_t> KeyboardBios::readByte() {
    std::lock_guard lock(state_->mutex);
    // A definition may be empty: such a key gives nothing and the next entry is read.
    while (state_->expansion.empty() && !state_->buffer.empty()) {
        State::Stored stored = state_->buffer.front();
        state_->buffer.pop_front();
        state_->expand(stored);
    }
    if (state_->expansion.empty()) return std::nullopt;
    std::uint8_t byte = state_->expansion.front();
    state_->expansion.pop_front();
    state_->lastShiftState = state_->expansionShiftState;
    return byte;
}

void KeyboardBios::flush() {
    std::lock_guard lock(state_->mutex);
    state_->buffer.clear();
    state_->expansion.clear();
}

bool KeyboardBios::hasInput() {
    std::lock_guard lock(state_->mutex);
    return !state_->expansion.empty() || !state_->buffer.empty();
}

int KeyboardBios::bufferedEntries() {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->buffer.size());
}

FunctionKeyDefinitions KeyboardBios::readFunctionKeys() {
    std::lock_guard lock(state_->mutex);
    return state_->definitions;
}

void KeyboardBios::writeFunctionKeys(const FunctionKeyDefinitions& definitions) {
    std::lock_guard lock(state_->mutex);
    state_->definitions = definitions;
}

void KeyboardBios::setKeyboardHandler(KeyboardHandler* handler) {
    std::lock_guard lock(state_->mutex);
    state_->keyboardHandler = handler;
}

void KeyboardBios::setStopHandler(StopHandler* handler) {
    std::lock_guard lock(state_->mutex);
    state_->stopHandler = handler;
    if (handler != nullptr && state_->endRequestPending) {
        state_->endRequestPending = false;
        handler->onEndRequest();
    }
}

void KeyboardBios::requestEnd() {
    std::lock_guard lock(state_->mutex);
    if (state_->stopHandler != nullptr) {
        state_->stopHandler->onEndRequest();
    } else {
        state_->endRequestPending = true;
    }
}

std::uint8_t KeyboardBios::shiftState() {
    std::lock_guard lock(state_->mutex);
    return state_->lastShiftState;
}

}  // namespace rumo::platform
