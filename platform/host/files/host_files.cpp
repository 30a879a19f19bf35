#include "platform/host/files/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/common/dos_names.h"
#include "platform/common/text_conversion.h"

namespace rumo::platform {
namespace {

constexpr std::uint16_t kReadFault = 30;

std::string joinHostPath(const std::string& directory, const std::string& name) {
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The names between the "/" of a host path, without empty ones.
std::vector<std::string> hostPathComponents(std::string_view path) {
    std::vector<std::string> components;
    for (std::size_t start = 0; start < path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) components.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

bool isDirectory(const std::string& hostPath) {
    struct stat status {};
    return ::stat(hostPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

const ShortNameEntry* findEntry(const std::vector<ShortNameEntry>& entries,
                                const std::string& dosName) {
    const std::string key = dosNameKey(dosName);
    for (const ShortNameEntry& entry : entries) {
        if (entry.dosName == key) return &entry;
    }
    return nullptr;
}

// The host names a DOS name may stand for in a directory that can be searched but not
// listed: as typed (upper case) and in lower case. Only names of ASCII characters are tried.
std::vector<std::string> guessedHostNames(const std::string& dosName) {
    if (std::any_of(dosName.begin(), dosName.end(),
                    [](char c) { return static_cast<std::uint8_t>(c) >= 0x80; })) {
        return {};
    }
    std::string key = dosNameKey(dosName);
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (lower == key) return {key};
    return {key, lower};
}

// The lexical absolute form of a host path: the working directory in front of a relative
// one, "." and ".." taken away as DOS takes them away from its names.
std::vector<std::string> absoluteComponents(std::string_view hostPath) {
    std::string absolute;
    if (hostPath.empty() || hostPath.front() != '/') {
        std::unique_ptr<char, decltype(&std::free)> workingDirectory(::getcwd(nullptr, 0),
                                                                     &std::free);
        if (!workingDirectory) return {};
        absolute = std::string(workingDirectory.get()) + "/";
    }
    absolute += hostPath;
    std::vector<std::string> components;
    for (std::string& component : hostPathComponents(absolute)) {
        if (component == ".") continue;
        if (component == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(std::move(component));
    }
    return components;
}

std::string hostPathOf(const std::vector<std::string>& components) {
    std::string path;
    for (const std::string& component : components) path += "/" + component;
    return path.empty() ? "/" : path;
}

bool sameFile(const struct stat& a, const std::string& hostPath) {
    struct stat b {};
    return ::stat(hostPath.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

HostFiles::HostFiles(ScreenPresenter* presenter)
    : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), presenter_(presenter) {}

HostFiles::~HostFiles() {
    for (int handle : openHandles_) ::close(handle);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void HostFiles::wakeReads() {
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

std::optional<std::string> HostFiles::dosNameInDirectory(const std::string& hostDirectory,
                                                         const std::string& component) {
    const Listing listing = readDirectory(hostDirectory);
    if (listing.error == 0) {
        const auto found =
            std::find_if(listing.entries.begin(), listing.entries.end(),
                         [&](const auto& entry) { return entry.hostName == component; });
        if (found == listing.entries.end()) return std::nullopt;
        return found->dosName;
    }
    // A directory that may be searched but not listed: a short name is found as it is; an
    // alias cannot be numbered without the listing.
    const std::optional<std::string> converted = hostNameToShiftJis(component);
    if (converted && isShortName(*converted)) return dosNameKey(*converted);
    return std::nullopt;
}

HostFileName HostFiles::dosNameFor(std::string_view hostPath) {
    using Kind = HostFileName::Kind;
    struct stat target {};
    const std::string given(hostPath);
    if (given.empty() || ::stat(given.c_str(), &target) != 0 || S_ISDIR(target.st_mode)) {
        return {};
    }
    std::vector<std::string> components = absoluteComponents(given);
    if (!sameFile(target, hostPathOf(components))) {
        // A ".." after a symbolic link leads elsewhere on the host than in a DOS name: the
        // file's own path has no such step.
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(given.c_str(), nullptr),
                                                         &std::free);
        if (!real) return {};
        components = hostPathComponents(real.get());
        if (!sameFile(target, hostPathOf(components))) return {.kind = Kind::Unnamable};
    }
    if (components.empty()) return {};

    std::vector<std::string> dosComponents;
    std::string directory = "/";
    for (const std::string& component : components) {
        std::optional<std::string> dosName = dosNameInDirectory(directory, component);
        if (!dosName) return {.kind = Kind::Unnamable};
        dosComponents.push_back(std::move(*dosName));
        directory = joinHostPath(directory, component);
    }
    if (dosComponents.back().find('.') == std::string::npos) dosComponents.back() += '.';

    // Below the working directory the name is given from there, as a user would type it.
    std::size_t first = 0;
    std::string prefix = "C:\\";
    if (const std::optional<std::string> current = currentDirectory(kHostDrive + 1)) {
        const std::vector<std::string> currentHost = hostPathComponents(currentDirectoryHost_);
        if (currentHost.size() < components.size() &&
            std::equal(currentHost.begin(), currentHost.end(), components.begin())) {
            first = currentHost.size();
            prefix += current->empty() ? "" : *current + "\\";
        }
    }
    HostFileName name{.kind = Kind::Named};
    for (std::size_t index = first; index < dosComponents.size(); ++index) {
        if (index > first) name.tail += '\\';
        name.tail += dosComponents[index];
    }
    name.fullName = prefix + name.tail;
    if (first == 0) name.tail = name.fullName;
    // The open finds this file by the name it was given, even when an alias on the way is
    // numbered afresh before then (a sibling came or went in a busy directory such as /tmp).
    name.hostPath = hostPathOf(components);
    rememberName(name);
    return name;
}

void HostFiles::rememberName(const HostFileName& name) {
    if (name.kind == HostFileName::Kind::Named)
        namedFiles_[dosNameKey(name.fullName)] = name.hostPath;
}

void HostFiles::setFallback(std::string dosName, std::string hostPath) {
    fallbackName_ = std::move(dosName);
    fallbackPath_ = std::move(hostPath);
}

HostFiles::Listing HostFiles::readDirectory(const std::string& hostDirectory) {
    Listing listing;
    std::vector<std::string> names;
    DIR* directory = ::opendir(hostDirectory.c_str());
    if (directory == nullptr) {
        listing.error = errno;
        return listing;
    }
    while (const dirent* item = ::readdir(directory)) {
        const std::string_view name = item->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(directory);
    // Sorted by their bytes, so that aliases are numbered the same at every listing and, of
    // names that differ only in case, the one with capitals first keeps the plain name.
    std::sort(names.begin(), names.end());

    std::vector<std::optional<std::string>> converted(names.size());
    std::vector<std::string> asciiOnly(names.size());
    for (std::size_t index = 0; index < names.size(); ++index) {
        converted[index] = hostNameToShiftJis(names[index]);
        // A name with no Shift-JIS form gives its alias from its ASCII characters alone.
        if (!converted[index]) {
            asciiOnly[index] = names[index];
            std::erase_if(asciiOnly[index],
                          [](char c) { return static_cast<std::uint8_t>(c) >= 0x80; });
        }
    }
    const std::vector<std::string> dosNames = assignDosNames(converted, asciiOnly);
    listing.entries.resize(names.size());
    for (std::size_t index = 0; index < names.size(); ++index) {
        listing.entries[index] = {.hostName = names[index], .dosName = dosNames[index]};
    }
    return listing;
}

std::vector<ShortNameEntry> HostFiles::listDirectory(const std::string& hostDirectory) {
    return readDirectory(hostDirectory).entries;
}

std::optional<std::string> HostFiles::currentDirectory(std::uint8_t driveNumber) {
    if (driveNumber != kHostDrive + 1) return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> workingDirectory(::getcwd(nullptr, 0), &std::free);
    if (!workingDirectory) return std::nullopt;
    std::string hostPath = "/";
    std::string dosPath;
    for (const std::string& component : hostPathComponents(workingDirectory.get())) {
        const Listing listing = readDirectory(hostPath);
        std::optional<std::string> dosName;
        if (listing.error == 0) {
            const auto found =
                std::find_if(listing.entries.begin(), listing.entries.end(),
                             [&](const auto& entry) { return entry.hostName == component; });
            if (found != listing.entries.end()) dosName = found->dosName;
        } else if (const auto converted = hostNameToShiftJis(component);
                   converted && isShortName(*converted)) {
            // A directory that may be searched but not listed (a home of mode 711): a short
            // name is shown as it is; an alias cannot be numbered without the listing.
            dosName = dosNameKey(*converted);
        }
        if (!dosName) return std::nullopt;
        if (!dosPath.empty()) dosPath += '\\';
        dosPath += *dosName;
        hostPath = joinHostPath(hostPath, component);
    }
    currentDirectoryDos_ = dosPath;
    currentDirectoryHost_ = hostPath;
    currentDirectoryKnown_ = true;
    return dosPath;
}

std::optional<HostFiles::Resolved> HostFiles::findInDirectory(const std::string& hostDirectory,
                                                              const std::string& dosName) {
    const Listing listing = readDirectory(hostDirectory);
    if (listing.error == 0) {
        const ShortNameEntry* entry = findEntry(listing.entries, dosName);
        if (entry == nullptr) return std::nullopt;
        return Resolved{.hostPath = joinHostPath(hostDirectory, entry->hostName), .error = 0};
    }
    if (listing.error == EACCES) {
        // Not to be listed; it may still be searched for a name that is known.
        for (const std::string& guess : guessedHostNames(dosName)) {
            const std::string hostPath = joinHostPath(hostDirectory, guess);
            struct stat status {};
            if (::lstat(hostPath.c_str(), &status) == 0) return Resolved{.hostPath = hostPath};
        }
        return Resolved{.hostPath = {}, .error = dos_error::kAccessDenied};
    }
    return Resolved{.hostPath = {}, .error = dos_error::kPathNotFound};
}

HostFiles::Resolved HostFiles::resolve(std::string_view fullName) {
    if (fullName.size() < 2 || fullName[1] != ':' || (fullName[0] != 'C' && fullName[0] != 'c')) {
        return {.hostPath = {}, .error = dos_error::kPathNotFound};
    }
    const std::vector<std::string> components = dosPathComponents(fullName.substr(2));
    std::string hostPath = "/";
    std::size_t first = 0;
    if (currentDirectoryKnown_) {
        const std::vector<std::string> current = dosPathComponents(currentDirectoryDos_);
        if (current.size() < components.size() &&
            std::equal(current.begin(), current.end(), components.begin(),
                       [](const std::string& a, const std::string& b) {
                           return dosNameKey(a) == dosNameKey(b);
                       })) {
            hostPath = currentDirectoryHost_;
            first = current.size();
        }
    }
    for (std::size_t index = first; index < components.size(); ++index) {
        const bool last = index + 1 == components.size();
        const std::optional<Resolved> found = findInDirectory(hostPath, components[index]);
        if (!found) {
            return {.hostPath = {},
                    .error = last ? dos_error::kFileNotFound : dos_error::kPathNotFound};
        }
        if (found->error != 0) return *found;
        hostPath = found->hostPath;
        if (last) break;
        struct stat status {};
        if (::stat(hostPath.c_str(), &status) != 0) {
            // A directory on the way that may not be searched denies access to what is in it.
            const std::uint16_t error =
                errno == EACCES ? dos_error::kAccessDenied : dos_error::kPathNotFound;
            return {.hostPath = {}, .error = error};
        }
        if (!S_ISDIR(status.st_mode)) return {.hostPath = {}, .error = dos_error::kPathNotFound};
    }
    return {.hostPath = hostPath, .error = 0};
}

OpenResult HostFiles::refuse(std::uint16_t error, std::uint16_t extended) {
    extendedError_ = extended;
    return {.handle = -1, .error = error};
}

OpenResult HostFiles::adopt(int handle) {
    struct stat status {};
    const bool device = handle == standardInputHandle_ ||
                        (::fstat(handle, &status) == 0 && !S_ISREG(status.st_mode));
    openHandles_.insert(handle);
    if (device) devices_[handle] = DeviceInput{};
    documents_[handle] = std::make_unique<DocumentStream>(documentEncoding_, device);
    return {.handle = handle, .error = 0};
}

OpenResult HostFiles::openHostPath(const std::string& hostPath) {
    // A directory cannot be read as a document; DOS refuses to open one as a file.
    if (isDirectory(hostPath)) return refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
    // Without O_NONBLOCK a FIFO's open waits for a writer, beyond the reach of every key and
    // signal; the reads wait for the bytes instead, where they can be woken.
    const int handle = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (handle >= 0) return adopt(handle);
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
    return dosNameKey(expected) == dosNameKey(fullName);
}

OpenResult HostFiles::open(std::string_view fullName) {
    if (standardInputDocument_ && dosNameKey(fullName) == dosNameKey(kStandardInputName)) {
        // A descriptor of its own, so that closing the document leaves descriptor 0 be; it
        // shares the file's offset, so what a shell read before is not read again.
        const int handle = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (handle < 0) return refuse(dos_error::kInvalidHandle, dos_error::kInvalidHandle);
        standardInputHandle_ = handle;
        return adopt(handle);
    }
    if (const auto named = namedFiles_.find(dosNameKey(fullName)); named != namedFiles_.end()) {
        return openHostPath(named->second);
    }
    const Resolved resolved = resolve(fullName);
    if (resolved.error == dos_error::kFileNotFound && isFallbackName(fullName)) {
        return openHostPath(fallbackPath_);
    }
    if (resolved.error != 0) return refuse(resolved.error, resolved.error);
    return openHostPath(resolved.hostPath);
}

bool HostFiles::isCharacterDevice(int handle) {
    if (openHandles_.count(handle) == 1) return devices_.count(handle) == 1;
    struct stat status {};
    if (::fstat(handle, &status) != 0) return false;
    return S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

bool HostFiles::setRawMode(int handle) {
    // Host devices deliver their bytes unchanged already: there is no driver that would act
    // on Ctrl-C or Ctrl-Z on their way.
    return openHandles_.count(handle) == 1;
}

SourceRead HostFiles::readDevice(int handle, DeviceInput& input, std::span<std::uint8_t> bytes,
                                 int& failure) {
    bool waited = false;
    while (input.start == input.end) {
        pollfd waits[2] = {{.fd = handle, .events = POLLIN, .revents = 0},
                           {.fd = wakeFd_, .events = POLLIN, .revents = 0}};
        const nfds_t waitCount = wakeFd_ >= 0 ? 2 : 1;
        // A look without waiting first: the screen is shown only when nothing is there.
        int ready = waited ? 0 : ::poll(waits, waitCount, 0);
        if (ready == 0) {
            if (!waited && presenter_ != nullptr) presenter_->present();
            waited = true;
            ready = ::poll(waits, waitCount, -1);
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            return {.count = 0, .failed = true};
        }
        // Bytes that are there are taken first; the break check comes before the next read.
        if (waits[0].revents != 0) {
            const ssize_t count = ::read(handle, input.bytes.data(), input.bytes.size());
            if (count < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                failure = errno;
                return {.count = 0, .failed = true};
            }
            // A FIFO whose writers have all gone has ended.
            if (count == 0) return {.count = 0};
            input.start = 0;
            input.end = static_cast<std::size_t>(count);
            break;
        }
        if ((waits[1].revents & POLLIN) != 0) {
            std::uint64_t wakes = 0;
            (void)!::read(wakeFd_, &wakes, sizeof wakes);
            return {.count = 0, .failed = false, .interrupted = true};
        }
    }
    const std::size_t count = std::min(bytes.size(), input.end - input.start);
    std::copy_n(input.bytes.begin() + static_cast<std::ptrdiff_t>(input.start), count,
                bytes.begin());
    input.start += count;
    return {.count = count};
}

ReadResult HostFiles::read(int handle, std::span<std::uint8_t> buffer) {
    int failure = 0;
    const auto device = devices_.find(handle);
    const DocumentSource source = [&](std::span<std::uint8_t> bytes) -> SourceRead {
        if (device != devices_.end()) return readDevice(handle, device->second, bytes, failure);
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
    if (result.interrupted) return {.count = 0, .error = 0, .interrupted = true};
    if (!result.failed) return {.count = result.count, .error = 0};
    extendedError_ = failure == EAGAIN ? dos_error::kLockViolation : kReadFault;
    return {.count = 0, .error = kReadFault};
}

void HostFiles::close(int handle) {
    documents_.erase(handle);
    devices_.erase(handle);
    if (handle == standardInputHandle_) standardInputHandle_ = -1;
    if (openHandles_.erase(handle) == 1) ::close(handle);
}

}  // namespace rumo::platform
