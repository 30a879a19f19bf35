/*
 * Turns a typed file name into a full one with drive, directories and names in 8.3 form.
 * normalizeFileName settles the drive and, for a name that does not start with a separator, first
 * feeds that drive's current directory to a FullNameBuilder. It then walks the typed part from
 * left to right, passing separators and names to the builder, which shortens the names and
 * resolves "." and "..". A name that breaks the rules raises an error, so no partial result is
 * returned.
 */
#include "document/file_name.h"

#include <vector>

#include "document/strings.h"
#include "platform/char_codes.h"
#include "platform/shift_jis.h"
#include "runtime/error.h"

namespace rumo {

namespace shift_jis = platform::shift_jis;
namespace char_code = platform::char_code;
namespace {

constexpr std::size_t kBaseLimitBytes = 8;
constexpr std::size_t kExtensionLimitBytes = 3;
constexpr std::string_view kForbiddenInNames = "\"+,:;<=>[]|";

constexpr bool isSeparator(std::uint8_t byte) {
    return byte == '\\' || byte == '/';
}

std::uint8_t byteAt(std::string_view text, std::size_t index) {
    return static_cast<std::uint8_t>(text[index]);
}

// The end of the name that starts at index: the next separator outside a double-byte
// character, or the end of the text.
std::size_t componentEnd(std::string_view text, std::size_t index) {
    // Stepping by whole characters matters because the second byte of a Shift-JIS pair can be
    // 0x5C, the backslash, as in 0x83 0x5C.
    while (index < text.size() && !isSeparator(byteAt(text, index))) {
        index += shift_jis::characterLengthAt(text, index);
    }
    return index;
}

// One name in 8.3 form: upper case, a base of at most 8 bytes (the character that would go
// beyond it begins the extension), an extension of at most 3 bytes with the rest dropped.
std::string normalizeComponent(std::string_view raw) {
    std::string result;
    std::size_t baseBytes = 0;
    std::size_t extensionBytes = 0;
    bool inExtension = false;
    for (std::size_t index = 0; index < raw.size();) {
        const std::size_t length = shift_jis::characterLengthAt(raw, index);
        std::string bytes(raw.substr(index, length));
        index += length;
        if (length == 1 && !shift_jis::isLeadByte(byteAt(bytes, 0))) {
            const std::uint8_t byte = char_code::toUpper(byteAt(bytes, 0));
            if (byte < 0x20 ||
                kForbiddenInNames.find(static_cast<char>(byte)) != std::string_view::npos) {
                raiseError(kBadFileName);
            }
            if (byte == '.') {
                // A full base may already have opened the extension, so a dot after that is
                // refused too: LONGFILENAME.TXT raises the error.
                if (inExtension) raiseError(kBadFileName);
                inExtension = true;
                result.push_back('.');
                continue;
            }
            bytes[0] = static_cast<char>(byte);
        }
        std::size_t extensionWeight = length;
        // For LONGFILENAME the first 8 bytes fill the base, N opens the extension, A and M follow
        // and E is dropped, giving LONGFILE.NAM. A double-byte character is not split: with 7 base
        // bytes used, 7 + 2 exceeds 8 and the whole pair moves on.
        if (!inExtension && baseBytes + length > kBaseLimitBytes) {
            // A character pushed out of a full base counts as one toward the extension.
            result.push_back('.');
            inExtension = true;
            extensionWeight = 1;
        }
        if (!inExtension) {
            result += bytes;
            baseBytes += length;
        } else if (extensionBytes + extensionWeight <= kExtensionLimitBytes) {
            result += bytes;
            extensionBytes += extensionWeight;
        }
    }
    return result;
}

// Collects the full name; remembers where each directory name starts so that ".." can take
// the last one away again without searching backwards through double-byte characters.
class FullNameBuilder {
  public:
    explicit FullNameBuilder(std::string drivePart) : text_(std::move(drivePart)) {}

    void addSeparator(char separator) {
        if (skipSeparator_) {
            skipSeparator_ = false;
            return;
        }
        text_.push_back(separator);
    }

    void addName(std::string_view name) {
        // The start is the length before the name is added, so cutting back to it keeps the
        // separator in front. Names of the current directory are recorded too, which lets a typed
        // ".." climb out of it.
        nameStarts_.push_back(text_.size());
        text_.append(name);
    }

    void addTypedComponent(std::string_view raw) {
        if (raw == ".") {
            skipSeparator_ = true;
        } else if (raw == "..") {
            if (nameStarts_.empty()) raiseError(kBadFileName);
            text_.resize(nameStarts_.back());
            nameStarts_.pop_back();
            skipSeparator_ = true;
        } else if (raw.front() == '.') {
            raiseError(kBadFileName);
        } else {
            addName(normalizeComponent(raw));
        }
    }

    std::string take() { return std::move(text_); }

  private:
    std::string text_;
    std::vector<std::size_t> nameStarts_;
    bool skipSeparator_ = false;
};

// These names are added as they are, without the 8.3 step. The text ends with a separator, ready
// for the typed part: DOCS on drive C gives C:\DOCS\, and an empty directory gives C:\.
void addCurrentDirectory(FullNameBuilder& builder, std::string_view directory) {
    builder.addSeparator('\\');
    for (std::size_t index = 0; index < directory.size();) {
        const std::size_t end = componentEnd(directory, index);
        if (end > index) {
            builder.addName(directory.substr(index, end - index));
            builder.addSeparator('\\');
        }
        index = end + 1;
    }
}

}  // namespace

std::string normalizeFileName(const ByteString& name, platform::DosFiles& files) {
    const std::string_view typed = name.view();
    char driveLetter = 0;
    std::string_view rest;
    if (typed.size() >= 2 && typed[1] == ':') {
        driveLetter = static_cast<char>(char_code::toUpper(byteAt(typed, 0)));
        rest = typed.substr(2);
    } else {
        driveLetter = static_cast<char>('A' + files.currentDrive());
        rest = typed;
    }

    FullNameBuilder builder(std::string{driveLetter, ':'});
    if (rest.empty() || !isSeparator(byteAt(rest, 0))) {
        // Drive numbers count from 1 here, so A gives 1 and C gives 3, while currentDrive counts
        // from 0.
        const auto driveNumber = static_cast<std::uint8_t>(driveLetter - 0x40);
        const std::optional<std::string> directory = files.currentDirectory(driveNumber);
        if (!directory) raiseError(kDeviceUnavailable);
        addCurrentDirectory(builder, *directory);
    }

    for (std::size_t index = 0; index < rest.size();) {
        if (isSeparator(byteAt(rest, index))) {
            builder.addSeparator(rest[index]);
            ++index;
            continue;
        }
        const std::size_t end = componentEnd(rest, index);
        builder.addTypedComponent(rest.substr(index, end - index));
        index = end;
    }

    std::string fullName = builder.take();
    // Only the finished name is measured, after ".." has taken directories away, so a longer typed
    // text can still pass.
    if (fullName.size() > kMaxFullNameLength) raiseError(kBadFileName);
    return fullName;
}

}  // namespace rumo
