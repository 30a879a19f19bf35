#include "platform/common/dos_names.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "platform/char_codes.h"
#include "platform/shift_jis.h"

namespace rumo::platform {
namespace {

constexpr std::size_t kBaseLimitBytes = 8;
constexpr std::size_t kExtensionLimitBytes = 3;
constexpr std::size_t kAliasBaseBytes = 6;
constexpr std::string_view kPunctuationInNames = "!#$%&'()-@^_`{}~";

std::uint8_t byteAt(std::string_view text, std::size_t index) {
    return static_cast<std::uint8_t>(text[index]);
}

constexpr bool isSeparator(std::uint8_t byte) {
    return byte == '\\' || byte == '/';
}

bool isValidSingleByte(std::uint8_t byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z') || (byte >= 0xA1 && byte <= 0xDF) ||
           kPunctuationInNames.find(static_cast<char>(byte)) != std::string_view::npos;
}

// Bytes of the valid character at index (a Shift-JIS pair counts 2), or 0 when the byte
// there cannot stand in a DOS name.
std::size_t validCharacterLength(std::string_view text, std::size_t index) {
    const std::uint8_t byte = byteAt(text, index);
    if (shift_jis::isLeadByte(byte)) {
        return index + 1 < text.size() && shift_jis::isTrailByte(byteAt(text, index + 1)) ? 2 : 0;
    }
    return isValidSingleByte(byte) ? 1 : 0;
}

bool isAllValid(std::string_view part) {
    for (std::size_t index = 0; index < part.size();) {
        const std::size_t length = validCharacterLength(part, index);
        if (length == 0) return false;
        index += length;
    }
    return true;
}

// The first valid characters of text, at most limitBytes of them, never half a pair.
std::string validPrefix(std::string_view text, std::size_t limitBytes) {
    std::string result;
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t length = validCharacterLength(text, index);
        if (length == 0) {
            // A lead byte without its trail byte is passed over alone.
            index += 1;
            continue;
        }
        if (result.size() + length > limitBytes) break;
        result.append(text.substr(index, length));
        index += length;
    }
    return dosNameKey(result);
}

// Drops the "." that ends the component begun at `start`, unless the component is only dots.
void dropTrailingDot(std::string& key, std::size_t start) {
    if (key.size() > start + 1 && key.back() == '.' &&
        key.find_first_not_of('.', start) != std::string::npos) {
        key.pop_back();
    }
}

// The parts of a name every alias of it is made of: its base's first valid characters, as
// many as the shortest number leaves room for, and its extension's. shortAlias builds them
// anew for each number; the assignment builds them once for every number a name tries.
struct AliasPieces {
    std::string base;
    std::string extension;
};

constexpr std::uint64_t kLargestAliasNumber = std::numeric_limits<unsigned>::max();

AliasPieces aliasPieces(std::string_view name) {
    const std::size_t lastDot = name.rfind('.');
    const bool hasExtension = lastDot != std::string_view::npos && lastDot != 0;
    return {
        .base = validPrefix(name.substr(0, hasExtension ? lastDot : name.size()), kAliasBaseBytes),
        .extension =
            hasExtension ? validPrefix(name.substr(lastDot + 1), kExtensionLimitBytes) : ""};
}

// The alias of that number, as shortAlias gives it: a longer number leaves the base fewer
// bytes, and it is cut by whole characters, as the valid prefix of fewer bytes would be.
std::string aliasOf(const AliasPieces& pieces, std::uint64_t number) {
    const std::string suffix = "~" + std::to_string(number);
    const std::size_t room = std::min(kAliasBaseBytes, kBaseLimitBytes - suffix.size());
    std::size_t baseBytes = 0;
    while (baseBytes < pieces.base.size()) {
        const std::size_t length = shift_jis::isLeadByte(byteAt(pieces.base, baseBytes)) ? 2 : 1;
        if (baseBytes + length > room) break;
        baseBytes += length;
    }
    std::string alias = pieces.base.substr(0, baseBytes) + suffix;
    if (!pieces.extension.empty()) alias += "." + pieces.extension;
    return alias;
}

}  // namespace

std::string dosNameKey(std::string_view name) {
    std::string key;
    std::size_t componentStart = 0;
    for (std::size_t index = 0; index < name.size(); ++index) {
        const std::uint8_t byte = byteAt(name, index);
        if (shift_jis::isLeadByte(byte) && index + 1 < name.size()) {
            key.push_back(name[index]);
            key.push_back(name[++index]);
        } else if (isSeparator(byte)) {
            dropTrailingDot(key, componentStart);
            key.push_back('\\');
            componentStart = key.size();
        } else {
            key.push_back(static_cast<char>(char_code::toUpper(byte)));
        }
    }
    dropTrailingDot(key, componentStart);
    return key;
}

std::vector<std::string> dosPathComponents(std::string_view path) {
    std::vector<std::string> components;
    std::string current;
    for (std::size_t index = 0; index < path.size(); ++index) {
        const std::uint8_t byte = byteAt(path, index);
        if (shift_jis::isLeadByte(byte) && index + 1 < path.size()) {
            current.push_back(path[index]);
            current.push_back(path[++index]);
        } else if (isSeparator(byte)) {
            if (!current.empty()) components.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(static_cast<char>(byte));
        }
    }
    if (!current.empty()) components.push_back(std::move(current));
    return components;
}

bool isShortName(std::string_view name) {
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    if (base.empty() || base.size() > kBaseLimitBytes || !isAllValid(base)) return false;
    if (dot == std::string_view::npos) return true;
    const std::string_view extension = name.substr(dot + 1);
    return !extension.empty() && extension.size() <= kExtensionLimitBytes && isAllValid(extension);
}

std::string shortAlias(std::string_view name, unsigned number) {
    const std::size_t lastDot = name.rfind('.');
    const bool hasExtension = lastDot != std::string_view::npos && lastDot != 0;
    const std::string extension =
        hasExtension ? validPrefix(name.substr(lastDot + 1), kExtensionLimitBytes) : "";
    const std::string suffix = "~" + std::to_string(number);
    const std::string base =
        validPrefix(name.substr(0, hasExtension ? lastDot : name.size()),
                    std::min(kAliasBaseBytes, kBaseLimitBytes - suffix.size()));
    return base + suffix + (extension.empty() ? "" : "." + extension);
}

std::vector<std::string> assignDosNames(const std::vector<std::optional<std::string>>& names,
                                        const std::vector<std::string>& fallbacks) {
    // Names that are valid as they stand come first, so that no alias ever takes one of
    // them; a second name that differs only in case is shown by an alias as well.
    std::vector<std::string> dosNames(names.size());
    std::unordered_set<std::string> taken;
    taken.reserve(2 * names.size());
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::optional<std::string>& name = names[index];
        if (name && isShortName(*name) && taken.insert(dosNameKey(*name)).second) {
            dosNames[index] = dosNameKey(*name);
        }
    }
    // Each entry gets the lowest number whose alias is not taken yet. Counting up from 1 for
    // every entry would make a directory of many names alike ("Chapter 00001.txt" ...)
    // quadratic; instead each run of numbers of one digit count that gives the same aliases
    // (the same base, cut to the room the number leaves, and the same extension) keeps the
    // lowest number not known to be taken. Names are only ever added to `taken`, so no number
    // below it can be free again, and every entry still gets the lowest free one. A name's
    // first full run stays full, so its search starts at the run after it.
    std::unordered_map<std::string, std::uint64_t> lowestUntaken;
    std::unordered_map<std::string, std::uint64_t> firstOpenRun;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (!dosNames[index].empty()) continue;
        const AliasPieces pieces = aliasPieces(names[index] ? *names[index] : fallbacks[index]);
        std::uint64_t& first = firstOpenRun.try_emplace(aliasOf(pieces, 1), 1).first->second;
        for (; dosNames[index].empty(); first *= 10) {
            assert(first <= kLargestAliasNumber);
            const std::uint64_t last = std::min(first * 10 - 1, kLargestAliasNumber);
            // The run is known by the alias of its first number.
            std::uint64_t& number =
                lowestUntaken.try_emplace(aliasOf(pieces, first), first).first->second;
            while (number <= last) {
                std::string alias = aliasOf(pieces, number++);
                if (taken.insert(alias).second) {
                    dosNames[index] = std::move(alias);
                    break;
                }
            }
            if (number <= last) break;
        }
    }
    return dosNames;
}

}  // namespace rumo::platform
