/*
 * Finds and reads host files under the DOS names the program uses. open passes a full name to
 * resolve, which walks down from the root or from the remembered current directory, matching each
 * component against the DOS names that readDirectory builds. openHostPath then opens the host path
 * found and gives the handle a DocumentStream, through which read delivers the bytes until close.
 * Refusals leave their detail in extendedError_ for extendedError.
 */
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

#include "platform/common/dos_names.h"
#include "platform/common/text_conversion.h"

namespace rumo::platform {
namespace {

constexpr std::uint16_t kReadFault = 30;

// The directory must not be empty, as its last character is read. "/" and "home" give "/home";
// "/home" and "user" give "/home/user".
std::string joinHostPath(const std::string& directory, const std::string& name) {
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The names between the "/" of a host path, without empty ones.
std::vector<std::string> hostPathComponents(std::string_view path) {
    std::vector<std::string> components;
    // For "/home//user" the ends found are 0, 5, 6 and 11: the first and third enclose nothing and
    // are skipped, which leaves "home" and "user". Without a further "/" the end is the length of
    // the path.
    for (std::size_t start = 0; start < path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) components.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
// examined gives false, and the open that follows reports the reason.
bool isDirectory(const std::string& hostPath) {
    struct stat status {};
    return ::stat(hostPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Only the wanted name is folded here; the entries must already hold their names in the folded
// form. The pointer leads into entries and is valid only as long as they are.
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
    // The second byte of a Shift-JIS character can have the value of an ASCII letter, so changing
    // case byte by byte would damage such names.
    if (std::any_of(dosName.begin(), dosName.end(),
                    [](char c) { return static_cast<std::uint8_t>(c) >= 0x80; })) {
        return {};
    }
    std::string key = dosNameKey(dosName);
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    // A name without letters, such as "123", is the same in both cases and is tried once. A host
    // file "Readme.txt" is not found this way, since only "README.TXT" and "readme.txt" are tried.
    if (lower == key) return {key};
    return {key, lower};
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

HostFiles::Listing HostFiles::readDirectory(const std::string& hostDirectory) {
    Listing listing;
    std::vector<std::string> names;
    DIR* directory = ::opendir(hostDirectory.c_str());
    if (directory == nullptr) {
        // errno is saved at once, before another call can change it. The entries stay empty, so
        // callers tell an unreadable directory from an empty one by this field alone.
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

    // Both lists run parallel to names: an index has either a converted name or, where that is
    // missing, the ASCII characters left of the host name.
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
    // The error is dropped here: an unreadable directory looks like an empty one.
    return readDirectory(hostDirectory).entries;
}

std::optional<std::string> HostFiles::currentDirectory(std::uint8_t driveNumber) {
    // driveNumber counts from 1 and kHostDrive from 0, so C: is 3 here and any other number is
    // refused.
    if (driveNumber != kHostDrive + 1) return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> workingDirectory(::getcwd(nullptr, 0), &std::free);
    if (!workingDirectory) return std::nullopt;
    std::string hostPath = "/";
    std::string dosPath;
    // Each directory from the root down is listed to find the DOS name of the next component,
    // since an alias depends on the other names beside it. "/home/user" becomes "HOME\USER", and
    // the root itself an empty string.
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
    // Stored only after the whole path has been converted, so a failure on the way leaves the
    // earlier directory in force. Both forms must change together, because resolve swaps one for
    // the other.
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
            // lstat accepts a link whose target is missing, just as a listing would show it.
            if (::lstat(hostPath.c_str(), &status) == 0) return Resolved{.hostPath = hostPath};
        }
        // Without a listing it stays open whether the file exists, so the answer is not "file not
        // found", and open does not turn to the fallback.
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
        // Only a name that goes on below the current directory takes the short way. With HOME\USER
        // current, C:\HOME\USER\A.TXT has 3 components against 2, so the walk starts in the
        // remembered host directory with A.TXT.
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
            // DOS tells a missing file from a missing directory on the way to it; open relies on
            // this, as only the former may lead to the fallback.
            return {.hostPath = {},
                    .error = last ? dos_error::kFileNotFound : dos_error::kPathNotFound};
        }
        if (found->error != 0) return *found;
        hostPath = found->hostPath;
        // The last component is not examined here, because openHostPath decides whether it can be
        // opened.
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
    // Each refusal in opening passes through here, so the extended error belongs to the latest
    // one; a successful open leaves it as it was.
    extendedError_ = extended;
    return {.handle = -1, .error = error};
}

OpenResult HostFiles::openHostPath(const std::string& hostPath) {
    // A directory cannot be read as a document; DOS refuses to open one as a file.
    if (isDirectory(hostPath)) return refuse(dos_error::kAccessDenied, dos_error::kAccessDenied);
    // O_NOCTTY keeps a terminal opened as a document from becoming the controlling terminal, and
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    const int handle = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (handle >= 0) {
        openHandles_.insert(handle);
        // The stream keeps the encoding in force at this moment; a later setDocumentEncoding
        // affects only files opened after it.
        documents_[handle] =
            std::make_unique<DocumentStream>(documentEncoding_, isCharacterDevice(handle));
        return {.handle = handle, .error = 0};
    }
    // The first value is what the open returns, the second what extendedError tells. They differ
    // for locks and sharing, where the program sees a plain "access denied" and can ask for the
    // exact cause.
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
    // If no directory is remembered yet, currentDirectory finds it and remembers it as a side
    // effect.
    const std::optional<std::string> directory =
        currentDirectoryKnown_ ? std::optional<std::string>(currentDirectoryDos_)
                               : currentDirectory(kHostDrive + 1);
    if (!directory) return false;
    // The separator is left out at the root: "A.TXT" is expected as C:\A.TXT there, and as
    // C:\HOME\A.TXT in HOME.
    const std::string expected =
        "C:\\" + *directory + (directory->empty() ? "" : "\\") + *fallbackName_;
    return dosNameKey(expected) == dosNameKey(fullName);
}

OpenResult HostFiles::open(std::string_view fullName) {
    const Resolved resolved = resolve(fullName);
    // A file that exists in the current directory comes before the fallback, and a missing path or
    // a denied access is reported as it is.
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
    // The source captures locals of this call by reference, so it must not be used after read
    // returns. It leaves the errno of a failed read in failure, as SourceRead carries only a flag.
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
    // A handle without a stream is read directly, with no conversion. A count of 0 without a
    // failure is the end of the file.
    const SourceRead result =
        document != documents_.end() ? document->second->read(source, buffer) : source(buffer);
    if (!result.failed) return {.count = result.count, .error = 0};
    // The program gets the same error for each failed read; only the extended error singles out a
    // locked file.
    extendedError_ = failure == EAGAIN ? dos_error::kLockViolation : kReadFault;
    return {.count = 0, .error = kReadFault};
}

void HostFiles::close(int handle) {
    documents_.erase(handle);
    // Only a handle still listed as open is closed. A second close of the same number does
    // nothing, so it cannot hit a descriptor that has since been given that number elsewhere.
    if (openHandles_.erase(handle) == 1) ::close(handle);
}

}  // namespace rumo::platform
