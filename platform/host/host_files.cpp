#include "platform/host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/common/text_conversion.h"

namespace rumo::platform {
namespace {

constexpr std::size_t kBaseLimitBytes = 8;
constexpr std::size_t kExtensionLimitBytes = 3;
constexpr std::size_t kAliasBaseBytes = 6;
constexpr std::string_view kPunctuationInNames = "!#$%&'()-@^_`{}~";
constexpr std::uint16_t kReadFault = 30;

bool isLeadByte(std::uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
bool isTrailByte(std::uint8_t byte) {
    return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

std::uint8_t byteAt(std::string_view text, std::size_t index) {
    return static_cast<std::uint8_t>(text[index]);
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
    if (isLeadByte(byte)) {
        return index + 1 < text.size() && isTrailByte(byteAt(text, index + 1)) ? 2 : 0;
    }
    return isValidSingleByte(byte) ? 1 : 0;
}

// The form names are compared in: a-z in upper case outside double-byte pairs, "/" as "\".
std::string keyOf(std::string_view name) {
    std::string key;
    for (std::size_t index = 0; index < name.size(); ++index) {
        auto byte = byteAt(name, index);
        if (isLeadByte(byte) && index + 1 < name.size()) {
            key.push_back(name[index]);
            key.push_back(name[++index]);
            continue;
        }
        if (byte >= 'a' && byte <= 'z') byte = static_cast<std::uint8_t>(byte - 0x20);
        if (byte == '/') byte = '\\';
        key.push_back(static_cast<char>(byte));
    }
    return key;
}

bool isAllValid(std::string_view part) {
    for (std::size_t index = 0; index < part.size();) {
        const std::size_t length = validCharacterLength(part, index);
        if (length == 0) return false;
        index += length;
    }
    return true;
}

// True for a name DOS can show as it is: a base of 1..8 valid bytes and, after one dot, an
// extension of 1..3.
bool isShortName(std::string_view name) {
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    if (base.empty() || base.size() > kBaseLimitBytes || !isAllValid(base)) return false;
    if (dot == std::string_view::npos) return true;
    const std::string_view extension = name.substr(dot + 1);
    return !extension.empty() && extension.size() <= kExtensionLimitBytes && isAllValid(extension);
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
    return keyOf(result);
}

std::string aliasFor(std::string_view name, unsigned number) {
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

std::string joinHostPath(const std::string& directory, const std::string& name) {
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The names between separators of a DOS path, without empty ones.
std::vector<std::string> dosComponents(std::string_view path) {
    std::vector<std::string> components;
    std::string current;
    for (std::size_t index = 0; index < path.size(); ++index) {
        const std::uint8_t byte = byteAt(path, index);
        if (isLeadByte(byte) && index + 1 < path.size()) {
            current.push_back(path[index]);
            current.push_back(path[++index]);
        } else if (byte == '\\' || byte == '/') {
            if (!current.empty()) components.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(static_cast<char>(byte));
        }
    }
    if (!current.empty()) components.push_back(std::move(current));
    return components;
}

bool isDirectory(const std::string& hostPath) {
    struct stat status {};
    return ::stat(hostPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

const ShortNameEntry* findEntry(const std::vector<ShortNameEntry>& entries,
                                const std::string& dosName) {
    const std::string key = keyOf(dosName);
    for (const ShortNameEntry& entry : entries) {
        if (keyOf(entry.dosName) == key) return &entry;
    }
    return nullptr;
}

}  // namespace

HostFiles::HostFiles() = default;

HostFiles::~HostFiles() {
    for (int handle : openHandles_) ::close(handle);
}

void HostFiles::setFallback(std::string dosName, std::string hostPath) {
    fallbackName_ = std::move(dosName);
    fallbackPath_ = std::move(hostPath);
}

std::vector<ShortNameEntry> HostFiles::listDirectory(const std::string& hostDirectory) {
    std::vector<std::string> names;
    if (DIR* directory = ::opendir(hostDirectory.c_str())) {
        while (const dirent* item = ::readdir(directory)) {
            const std::string_view name = item->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        ::closedir(directory);
    }
    std::sort(names.begin(), names.end());

    // Names that are valid as they stand come first, so that no alias ever takes one of
    // them; a second name that differs only in case is shown by an alias as well.
    std::vector<ShortNameEntry> entries(names.size());
    std::vector<std::optional<std::string>> converted(names.size());
    std::set<std::string> taken;
    for (std::size_t index = 0; index < names.size(); ++index) {
        entries[index].hostName = names[index];
        converted[index] = hostNameToShiftJis(names[index]);
        if (converted[index] && isShortName(*converted[index]) &&
            taken.insert(keyOf(*converted[index])).second) {
            entries[index].dosName = keyOf(*converted[index]);
        }
    }
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (!entries[index].dosName.empty()) continue;
        // A name with no Shift-JIS form gives its alias from its ASCII characters alone.
        std::string source = converted[index].value_or(names[index]);
        if (!converted[index]) {
            std::erase_if(source, [](char c) { return static_cast<std::uint8_t>(c) >= 0x80; });
        }
        std::string alias;
        for (unsigned number = 1; alias.empty() || !taken.insert(alias).second; ++number) {
            alias = aliasFor(source, number);
        }
        entries[index].dosName = alias;
    }
    return entries;
}

std::optional<std::string> HostFiles::currentDirectory(std::uint8_t driveNumber) {
    if (driveNumber != kHostDrive + 1) return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> workingDirectory(::getcwd(nullptr, 0), &std::free);
    if (!workingDirectory) return std::nullopt;
    std::string hostPath = "/";
    std::string dosPath;
    for (const std::string& component : dosComponents(workingDirectory.get())) {
        const std::vector<ShortNameEntry> entries = listDirectory(hostPath);
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
            return entry.hostName == component;
        });
        if (found == entries.end()) return std::nullopt;
        if (!dosPath.empty()) dosPath += '\\';
        dosPath += found->dosName;
        hostPath = joinHostPath(hostPath, component);
    }
    currentDirectoryDos_ = dosPath;
    currentDirectoryHost_ = hostPath;
    currentDirectoryKnown_ = true;
    return dosPath;
}

HostFiles::Resolved HostFiles::resolve(std::string_view fullName) {
    if (fullName.size() < 2 || fullName[1] != ':' || (fullName[0] != 'C' && fullName[0] != 'c')) {
        return {.hostPath = {}, .error = dos_error::kPathNotFound};
    }
    const std::vector<std::string> components = dosComponents(fullName.substr(2));
    std::string hostPath = "/";
    std::size_t first = 0;
    if (currentDirectoryKnown_) {
        const std::vector<std::string> current = dosComponents(currentDirectoryDos_);
        if (current.size() < components.size() &&
            std::equal(current.begin(), current.end(), components.begin(),
                       [](const std::string& a, const std::string& b) { return keyOf(a) == keyOf(b); })) {
            hostPath = currentDirectoryHost_;
            first = current.size();
        }
    }
    for (std::size_t index = first; index < components.size(); ++index) {
        const bool last = index + 1 == components.size();
        const std::vector<ShortNameEntry> entries = listDirectory(hostPath);
        const ShortNameEntry* entry = findEntry(entries, components[index]);
        if (entry == nullptr) {
            return {.hostPath = {},
                    .error = last ? dos_error::kFileNotFound : dos_error::kPathNotFound};
        }
        hostPath = joinHostPath(hostPath, entry->hostName);
        if (!last && !isDirectory(hostPath))
            return {.hostPath = {}, .error = dos_error::kPathNotFound};
    }
    return {.hostPath = hostPath, .error = 0};
}

OpenResult HostFiles::refuse(std::uint16_t error, std::uint16_t extended) {
    extendedError_ = extended;
    return {.handle = -1, .error = error};
}

OpenResult HostFiles::openHostPath(const std::string& hostPath) {
    // A directory cannot be read as a document; DOS refuses to open one as a file.
    if (isDirectory(hostPath)) return refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
    const int handle = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (handle >= 0) {
        openHandles_.insert(handle);
        documents_[handle] =
            std::make_unique<DocumentStream>(documentEncoding_, isCharacterDevice(handle));
        return {.handle = handle, .error = 0};
    }
    switch (errno) {
        case ENOENT:
            return refuse(dos_error::kFileNotFound, dos_error::kFileNotFound);
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return refuse(dos_error::kPathNotFound, dos_error::kPathNotFound);
        case EACCES:
        case EPERM:
        case EROFS:
            return refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
        case EAGAIN:
            // A mandatory lock or a lease held by another process.
            return refuse(dos_error::kAccessDenied, dos_error::kLockViolation);
        case EBUSY:
        case ETXTBSY:
            return refuse(dos_error::kAccessDenied, dos_error::kSharingViolation);
        case EMFILE:
        case ENFILE:
            return refuse(dos_error::kTooManyOpenFiles, dos_error::kTooManyOpenFiles);
        default:
            return refuse(dos_error::kFileNotFound, dos_error::kFileNotFound);
    }
}

bool HostFiles::isFallbackName(std::string_view fullName) {
    if (!fallbackName_) return false;
    const std::optional<std::string> directory =
        currentDirectoryKnown_ ? std::optional<std::string>(currentDirectoryDos_)
                               : currentDirectory(kHostDrive + 1);
    if (!directory) return false;
    const std::string expected =
        "C:\\" + *directory + (directory->empty() ? "" : "\\") + *fallbackName_;
    return keyOf(expected) == keyOf(fullName);
}

OpenResult HostFiles::open(std::string_view fullName) {
    const Resolved resolved = resolve(fullName);
    if (resolved.error == dos_error::kFileNotFound && isFallbackName(fullName)) {
        return openHostPath(fallbackPath_);
    }
    if (resolved.error != 0) return refuse(resolved.error, resolved.error);
    return openHostPath(resolved.hostPath);
}

bool HostFiles::isCharacterDevice(int handle) {
    struct stat status {};
    if (::fstat(handle, &status) != 0) return false;
    return S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

bool HostFiles::setRawMode(int handle) {
    // Host devices deliver their bytes unchanged already: there is no driver that would act
    // on Ctrl-C or Ctrl-Z on their way.
    return openHandles_.count(handle) == 1;
}

ReadResult HostFiles::read(int handle, std::span<std::uint8_t> buffer) {
    int failure = 0;
    const DocumentSource source = [&](std::span<std::uint8_t> bytes) -> SourceRead {
        for (;;) {
            const ssize_t count = ::read(handle, bytes.data(), bytes.size());
            if (count >= 0) return {.count = static_cast<std::size_t>(count), .failed = false};
            if (errno == EINTR) continue;
            failure = errno;
            return {.count = 0, .failed = true};
        }
    };
    const auto document = documents_.find(handle);
    const SourceRead result =
        document != documents_.end() ? document->second->read(source, buffer) : source(buffer);
    if (!result.failed) return {.count = result.count, .error = 0};
    extendedError_ = failure == EAGAIN ? dos_error::kLockViolation : kReadFault;
    return {.count = 0, .error = kReadFault};
}

void HostFiles::close(int handle) {
    documents_.erase(handle);
    if (openHandles_.erase(handle) == 1) ::close(handle);
}

}  // namespace rumo::platform
