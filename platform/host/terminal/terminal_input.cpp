#include "platform/host/terminal/terminal_input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/char_codes.h"
#include "platform/common/key_presses.h"
#include "platform/common/text_conversion.h"
#include "platform/common/typed_text.h"

namespace rumo::platform {
namespace {

constexpr std::size_t kLongestSequence = 16;

struct LetterKey {
    char final;  // after ESC [ or ESC O, and any parameters
    MachineKey key;
};

// CSI sequences ending in a letter, and the SS3 forms of the same keys.
constexpr std::array<LetterKey, 10> kLetterKeys = {{
    {'A', MachineKey::Up},
    {'B', MachineKey::Down},
    {'C', MachineKey::Right},
    {'D', MachineKey::Left},
    {'H', MachineKey::HomeClr},
    {'F', MachineKey::Help},
    {'P', MachineKey::F1},
    {'Q', MachineKey::F2},
    {'R', MachineKey::F3},
    {'S', MachineKey::F4},
}};

struct TildeKey {
    int number;  // CSI number ~
    MachineKey key;
};

// CSI n ~ sequences by n.
// clang-format off
constexpr std::array<TildeKey, 21> kTildeKeys = {{
    {1, MachineKey::HomeClr},  {2, MachineKey::Ins},    {3, MachineKey::Del},
    {4, MachineKey::Help},     {5, MachineKey::RollDown}, {6, MachineKey::RollUp},
    {7, MachineKey::HomeClr},  {8, MachineKey::Help},   {11, MachineKey::F1},
    {12, MachineKey::F2},      {13, MachineKey::F3},    {14, MachineKey::F4},
    {15, MachineKey::F5},      {17, MachineKey::F6},    {18, MachineKey::F7},
    {19, MachineKey::F8},      {20, MachineKey::F9},    {21, MachineKey::F10},
    {23, MachineKey::Copy},    {24, MachineKey::Stop},  {28, MachineKey::Help},
}};
// clang-format on

// The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
constexpr std::array<MachineKey, 5> kLinuxFunctionKeys = {
    MachineKey::F1, MachineKey::F2, MachineKey::F3, MachineKey::F4, MachineKey::F5};

// The xterm modifier parameter: 1 + shift 1, alt 2, ctrl 4, meta 8; Alt and Meta are GRPH.
KeyModifiers xtermModifiers(int modifier) {
    if (modifier < 2) return {};
    const int bits = modifier - 1;
    return {.shift = (bits & 1) != 0, .ctrl = (bits & 4) != 0, .grph = (bits & (2 | 8)) != 0};
}

// A parameter longer than this names no key and no modifier; it is kept as -1, which names
// neither, so that a long run of digits cannot overflow.
constexpr int kLargestParameter = 9999;

// Splits "1;5" into its numbers; a missing number is 1.
std::vector<int> parameters(std::string_view text) {
    std::vector<int> numbers{0};
    bool any = false;
    for (char c : text) {
        if (c == ';') {
            numbers.push_back(0);
        } else if (c >= '0' && c <= '9') {
            int& number = numbers.back();
            if (number >= 0) number = number * 10 + (c - '0');
            if (number > kLargestParameter) number = -1;
            any = true;
        }
    }
    if (!any) return {};
    return numbers;
}

void pushSequenceKey(std::vector<KeyPress>& keys, std::string_view parameterText, char final) {
    const std::vector<int> numbers = parameters(parameterText);
    std::optional<MachineKey> key;
    int modifier = 1;
    if (final == '~') {
        if (numbers.empty()) return;
        for (const TildeKey& entry : kTildeKeys) {
            if (entry.number == numbers[0]) key = entry.key;
        }
        if (numbers.size() > 1) modifier = numbers[1];
    } else {
        for (const LetterKey& entry : kLetterKeys) {
            if (entry.final == final) key = entry.key;
        }
        if (!numbers.empty()) modifier = numbers.back();
    }
    if (key) keys.push_back(keyPressFor(*key, xtermModifiers(modifier)));
}

constexpr std::size_t kIncomplete = 0;

// Decodes an escape sequence at the start of `data`; returns the bytes used, or kIncomplete.
// `final`: no more bytes will come, so an open sequence is an ESC followed by plain keys.
std::size_t decodeEscape(std::span<const std::uint8_t> data, bool final,
                         std::vector<KeyPress>& keys) {
    if (data.size() < 2) {
        if (!final) return kIncomplete;
        keys.push_back(keyPressFor(MachineKey::Esc));
        return 1;
    }
    const std::uint8_t introducer = data[1];
    if (introducer != '[' && introducer != 'O') {
        if (introducer == char_code::kEscape || introducer >= 0x80) {
            keys.push_back(keyPressFor(MachineKey::Esc));
            return 1;
        }
        // Alt/Meta sends ESC first.
        keys.push_back(withModifiers(keyPressForAsciiByte(introducer), {.grph = true}));
        return 2;
    }
    if (introducer == '[' && data.size() >= 3 && data[2] == '[') {
        if (data.size() < 4) {
            if (!final) return kIncomplete;
            keys.push_back(keyPressFor(MachineKey::Esc));
            return 1;
        }
        const int index = data[3] - 'A';
        if (index >= 0 && index < static_cast<int>(kLinuxFunctionKeys.size())) {
            keys.push_back(keyPressFor(kLinuxFunctionKeys[static_cast<std::size_t>(index)]));
        }
        return 4;
    }
    std::size_t end = 2;
    while (end < data.size() && data[end] >= 0x20 && data[end] <= 0x3F) ++end;
    // No key's sequence is this long: the ESC is a key of its own and the rest was typed.
    // Deciding it by the length alone gives the same keys however the bytes were read.
    if (end >= kLongestSequence) {
        keys.push_back(keyPressFor(MachineKey::Esc));
        return 1;
    }
    if (end == data.size()) {
        if (!final) return kIncomplete;
        keys.push_back(keyPressFor(MachineKey::Esc));
        return 1;
    }
    const std::uint8_t last = data[end];
    if (last < 0x40 || last > 0x7E) {
        keys.push_back(keyPressFor(MachineKey::Esc));
        return 1;
    }
    const std::string_view parameterText(reinterpret_cast<const char*>(data.data()) + 2, end - 2);
    pushSequenceKey(keys, parameterText, static_cast<char>(last));
    return end + 1;
}

// A character typed beyond ASCII. Bytes that start no valid sequence are dropped one at a
// time; a valid start waits for the rest of its bytes until the timeout.
std::size_t decodeTyped(std::span<const std::uint8_t> data, bool final,
                        std::vector<KeyPress>& keys) {
    const Utf8Character character = decodeUtf8Character(data);
    if (character.cut) return final ? 1 : kIncomplete;
    if (character.codePoint) appendTypedCharacter(keys, *character.codePoint);
    return character.length;
}

}  // namespace

void KeyDecoder::decodeHeld(std::vector<KeyPress>& keys, bool final) {
    std::size_t used = 0;
    while (used < held_.size()) {
        const std::span<const std::uint8_t> rest(held_.data() + used, held_.size() - used);
        std::size_t step = 1;
        if (rest[0] == char_code::kEscape) {
            step = decodeEscape(rest, final, keys);
        } else if (rest[0] < 0x80) {
            keys.push_back(keyPressForAsciiByte(rest[0]));
        } else {
            step = decodeTyped(rest, final, keys);
        }
        if (step == kIncomplete) break;
        used += step;
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(used));
}

std::vector<KeyPress> KeyDecoder::feed(std::span<const std::uint8_t> bytes) {
    std::vector<KeyPress> keys;
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    decodeHeld(keys, false);
    return keys;
}

std::vector<KeyPress> KeyDecoder::expire() {
    std::vector<KeyPress> keys;
    decodeHeld(keys, true);
    return keys;
}

TerminalInput::TerminalInput(int fd, PressFunction press, WakeFunction wake,
                             std::chrono::milliseconds escapeTimeout, SuspendFunction suspend,
                             GoneFunction gone, bool reading)
    : fd_(fd),
      press_(std::move(press)),
      wake_(std::move(wake)),
      suspend_(std::move(suspend)),
      gone_(std::move(gone)),
      escapeTimeout_(escapeTimeout),
      reading_(reading) {
    if (pipe2(stopPipe_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { run(); });
}

TerminalInput::~TerminalInput() {
    stop();
    for (int fd : stopPipe_) {
        if (fd >= 0) close(fd);
    }
}

void TerminalInput::stop() {
    if (!thread_.joinable()) return;
    const char byte = 'q';
    while (write(stopPipe_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
}

void TerminalInput::setReading(bool reading) {
    if (reading_.exchange(reading) == reading || stopPipe_[1] < 0) return;
    const char byte = 'r';
    while (write(stopPipe_[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

void TerminalInput::deliver(const std::vector<KeyPress>& keys) {
    for (const KeyPress& key : keys) press_(key);
    if (!keys.empty() && wake_) wake_();
}

void TerminalInput::take(KeyDecoder& decoder, std::span<const std::uint8_t> bytes) {
    constexpr std::uint8_t kSuspendByte = 0x1A;  // CTRL+Z
    while (suspend_ && !bytes.empty()) {
        const auto at = std::find(bytes.begin(), bytes.end(), kSuspendByte);
        if (at == bytes.end()) break;
        const auto before = static_cast<std::size_t>(at - bytes.begin());
        deliver(decoder.feed(bytes.first(before)));
        // After a held ESC it is the GRPH (Alt) form of the key, which stays a key.
        const bool suspends = !decoder.pending() && suspend_();
        if (!suspends) deliver(decoder.feed(bytes.subspan(before, 1)));
        bytes = bytes.subspan(before + 1);
    }
    deliver(decoder.feed(bytes));
}

void TerminalInput::run() {
    KeyDecoder decoder;
    for (;;) {
        // While the terminal is not to be read, only the control pipe is watched.
        const bool reading = reading_.load();
        pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {reading ? fd_ : -1, POLLIN, 0}};
        const int timeout = decoder.pending() ? static_cast<int>(escapeTimeout_.count()) : -1;
        const int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) {
            char control = 0;
            if (read(stopPipe_[0], &control, 1) == 1 && control == 'q') return;
            continue;
        }
        if (ready == 0) {
            deliver(decoder.expire());
            continue;
        }
        std::uint8_t buffer[256];
        const ssize_t count = read(fd_, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) {
            deliver(decoder.expire());
            // The terminal is gone: a hang-up, whose signal may not come when the terminal
            // is not the session's own.
            if (gone_) gone_();
            return;
        }
        take(decoder, std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(count)));
    }
}

}  // namespace rumo::platform
