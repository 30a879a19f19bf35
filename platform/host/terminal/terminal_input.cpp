#include "platform/host/terminal/terminal_input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "platform/char_codes.h"
#include "platform/common/key_presses.h"
#include "platform/common/text_conversion.h"

namespace rumo::platform {
namespace {

constexpr std::size_t kLongestSequence = 16;

struct SequenceKey {
    std::string_view sequence;  // after ESC [ or ESC O, without parameters
    std::string_view name;
};

// CSI sequences ending in a letter, and the SS3 forms of the same keys.
constexpr std::array<SequenceKey, 10> kLetterKeys = {{
    {"A", "up"},
    {"B", "down"},
    {"C", "right"},
    {"D", "left"},
    {"H", "home"},
    {"F", "help"},
    {"P", "f1"},
    {"Q", "f2"},
    {"R", "f3"},
    {"S", "f4"},
}};

// CSI n ~ sequences by n.
constexpr std::array<SequenceKey, 21> kTildeKeys = {{
    {"1", "home"},   {"2", "ins"},  {"3", "del"},  {"4", "help"},  {"5", "rolldown"},
    {"6", "rollup"}, {"7", "home"}, {"8", "help"}, {"11", "f1"},   {"12", "f2"},
    {"13", "f3"},    {"14", "f4"},  {"15", "f5"},  {"17", "f6"},   {"18", "f7"},
    {"19", "f8"},    {"20", "f9"},  {"21", "f10"}, {"23", "copy"}, {"24", "stop"},
    {"28", "help"},
}};

// The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
constexpr std::array<std::string_view, 5> kLinuxFunctionKeys = {"f1", "f2", "f3", "f4", "f5"};

std::optional<std::string_view> lookUp(std::span<const SequenceKey> table, std::string_view key) {
    for (const SequenceKey& entry : table) {
        if (entry.sequence == key) return entry.name;
    }
    return std::nullopt;
}

// The xterm modifier parameter (1 + shift 1, alt 2, ctrl 4, meta 8) as name prefixes.
std::string modifierPrefix(int modifier) {
    if (modifier < 2) return {};
    const int bits = modifier - 1;
    std::string prefix;
    if (bits & 1) prefix += "shift-";
    if (bits & (2 | 8)) prefix += "grph-";
    if (bits & 4) prefix += "ctrl-";
    return prefix;
}

std::string hexName(std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    return std::string{'x', kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

// The key name of one byte typed on its own.
std::string byteName(std::uint8_t byte) {
    switch (byte) {
        case 0x03:
            return "ctrl-c";
        case 0x13:
            return "ctrl-s";
        case 0x1C:
            return "stop";  // CTRL+\ stands in for the STOP key
        case char_code::kEscape:
            return "esc";
        case 0x0A:
        case 0x0D:
            return "enter";
        case 0x09:
            return "tab";
        case 0x08:
        case 0x7F:
            return "bs";
        default:
            break;
    }
    if (byte >= 0x01 && byte <= 0x1A)
        return std::string("ctrl-") + static_cast<char>('a' + byte - 1);
    if (byte >= 0x20 && byte <= 0x7E && keyPressForCharacter(byte)) {
        return byte == ' ' ? "space" : std::string(1, static_cast<char>(byte));
    }
    return hexName(byte);
}

void pushNamed(std::vector<KeyPress>& keys, const std::string& name) {
    if (auto key = keyPressByName(name)) keys.push_back(*key);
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
    std::optional<std::string_view> name;
    int modifier = 1;
    if (final == '~') {
        if (numbers.empty()) return;
        name = lookUp(kTildeKeys, std::to_string(numbers[0]));
        if (numbers.size() > 1) modifier = numbers[1];
    } else {
        name = lookUp(kLetterKeys, std::string_view(&final, 1));
        if (!numbers.empty()) modifier = numbers.back();
    }
    if (name) pushNamed(keys, modifierPrefix(modifier) + std::string(*name));
}

// Typed text beyond ASCII becomes the machine's bytes: half-width katakana one byte, other
// characters their Shift-JIS pair, as the Japanese input front end delivers them.
void pushCodePoint(std::vector<KeyPress>& keys, char32_t codePoint) {
    // A lone byte in the ASCII range (the yen sign, the overline) is the key that types it;
    // the bytes of a pair come with no key of their own, a trail byte in that range too.
    const TypedBytes typed = typedCharacterToShiftJis(codePoint);
    if (typed.size == 1 && typed.bytes[0] < 0x80) {
        pushNamed(keys, byteName(typed.bytes[0]));
        return;
    }
    for (std::size_t index = 0; index < typed.size; ++index) {
        pushNamed(keys, hexName(typed.bytes[index]));
    }
}

constexpr std::size_t kIncomplete = 0;

// Decodes an escape sequence at the start of `data`; returns the bytes used, or kIncomplete.
// `final`: no more bytes will come, so an open sequence is an ESC followed by plain keys.
std::size_t decodeEscape(std::span<const std::uint8_t> data, bool final,
                         std::vector<KeyPress>& keys) {
    if (data.size() < 2) {
        if (!final) return kIncomplete;
        pushNamed(keys, "esc");
        return 1;
    }
    const std::uint8_t introducer = data[1];
    if (introducer != '[' && introducer != 'O') {
        if (introducer == char_code::kEscape || introducer >= 0x80) {
            pushNamed(keys, "esc");
            return 1;
        }
        pushNamed(keys, "grph-" + byteName(introducer));  // Alt/Meta sends ESC first
        return 2;
    }
    if (introducer == '[' && data.size() >= 3 && data[2] == '[') {
        if (data.size() < 4) {
            if (!final) return kIncomplete;
            pushNamed(keys, "esc");
            return 1;
        }
        const int index = data[3] - 'A';
        if (index >= 0 && index < static_cast<int>(kLinuxFunctionKeys.size())) {
            pushNamed(keys, std::string(kLinuxFunctionKeys[static_cast<std::size_t>(index)]));
        }
        return 4;
    }
    std::size_t end = 2;
    while (end < data.size() && data[end] >= 0x20 && data[end] <= 0x3F) ++end;
    // No key's sequence is this long: the ESC is a key of its own and the rest was typed.
    // Deciding it by the length alone gives the same keys however the bytes were read.
    if (end >= kLongestSequence) {
        pushNamed(keys, "esc");
        return 1;
    }
    if (end == data.size()) {
        if (!final) return kIncomplete;
        pushNamed(keys, "esc");
        return 1;
    }
    const std::uint8_t last = data[end];
    if (last < 0x40 || last > 0x7E) {
        pushNamed(keys, "esc");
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
    if (character.codePoint) pushCodePoint(keys, *character.codePoint);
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
            pushNamed(keys, byteName(rest[0]));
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
                             std::chrono::milliseconds escapeTimeout, SuspendFunction suspend)
    : fd_(fd),
      press_(std::move(press)),
      wake_(std::move(wake)),
      suspend_(std::move(suspend)),
      escapeTimeout_(escapeTimeout) {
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
    const char byte = 0;
    while (write(stopPipe_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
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
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        const int timeout = decoder.pending() ? static_cast<int>(escapeTimeout_.count()) : -1;
        const int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (ready == 0) {
            deliver(decoder.expire());
            continue;
        }
        std::uint8_t buffer[256];
        const ssize_t count = read(fd_, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) {
            deliver(decoder.expire());
            return;  // the terminal is gone; the hang-up signal ends the program
        }
        take(decoder, std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(count)));
    }
}

}  // namespace rumo::platform
