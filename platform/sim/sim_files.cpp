/*
 * Names are turned into keys by dosNameKey, and the entry under a key holds the contents together
 * with any injected refusals. Opening looks the key up and hands out a handle that stores the key
 * and a read position, so later calls go back to the entry through it. Failed opens and reads
 * leave their reason in one shared extended error, which a later success does not clear.
 */
#include "platform/sim/sim_files.h"

#include <algorithm>
#include <cassert>

#include "platform/common/dos_names.h"
#include "platform/shift_jis.h"

namespace rumo::platform {
namespace {

// The key of the directory that holds key: everything before its last separator.
std::string parentOf(const std::string& key) {
    std::size_t lastSeparator = std::string::npos;
    for (std::size_t index = 0; index < key.size(); ++index) {
        // The byte after a lead byte is skipped because a trail byte can be 5Ch, the same value as
        // the separator. "A:\DIR\F" has its last separator at index 6 and gives "A:\DIR"; "A:\F"
        // gives "A:".
        if (shift_jis::isLeadByte(static_cast<std::uint8_t>(key[index]))) {
            ++index;
        } else if (key[index] == '\\') {
            lastSeparator = index;
        }
    }
    return lastSeparator == std::string::npos ? std::string{} : key.substr(0, lastSeparator);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void SimFiles::setCurrentDrive(char driveLetter) {
    // Counted from 0 here, so 'C' is 2, while the directories below are keyed from 1, so 'C' is 3.
    currentDrive_ = static_cast<std::uint8_t>(driveLetter - 'A');
}

void SimFiles::setCurrentDirectory(char driveLetter, std::string directory) {
    directories_[static_cast<std::uint8_t>(driveLetter - 'A' + 1)] = std::move(directory);
}

SimFiles::Entry& SimFiles::entry(const std::string& fullName) {
    // Creates an empty entry when the name is new, so a refusal can be set before or without
    // adding the file, and adding the file afterwards keeps it.
    return entries_[dosNameKey(fullName)];
}

void SimFiles::addFile(const std::string& fullName, std::string contents) {
    entry(fullName).contents = std::move(contents);
}

void SimFiles::addDevice(const std::string& fullName, std::string contents) {
    Entry& device = entry(fullName);
    device.contents = std::move(contents);
    device.isDevice = true;
}

void SimFiles::addDirectory(const std::string& fullName) {
    entry(fullName).isDirectory = true;
}

void SimFiles::refuseOpen(const std::string& fullName, std::uint16_t systemError,
                          std::uint16_t extendedError) {
    Entry& refused = entry(fullName);
    refused.openError = systemError;
    refused.openExtendedError = extendedError;
}

void SimFiles::failReads(const std::string& fullName, std::size_t goodBytes,
                         std::uint16_t extendedError) {
    Entry& failing = entry(fullName);
    failing.readFailsAfter = goodBytes;
    failing.readExtendedError = extendedError;
}

void SimFiles::refuseRawMode(const std::string& fullName) {
    entry(fullName).rawModeRefused = true;
}

std::optional<std::string> SimFiles::currentDirectory(std::uint8_t driveNumber) {
    const auto found = directories_.find(driveNumber);
    // No value means the drive does not exist; an empty string is the root of one that does.
    if (found == directories_.end()) return std::nullopt;
    return found->second;
}

bool SimFiles::directoryExists(const std::string& key) const {
    if (key.size() < 2 || key[1] != ':') return false;
    const auto drive = directories_.find(static_cast<std::uint8_t>(key[0] - 'A' + 1));
    if (drive == directories_.end()) return false;
    if (key.size() == 2) return true;
    const std::string current = dosNameKey(key.substr(0, 2) + "\\" + drive->second);
    // The current directory and those above it exist without being added. The appended separator
    // keeps "A:\DI" from matching "A:\DIR".
    if (current == key || startsWith(current, key + "\\")) return true;
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& item) {
        return (item.first == key && item.second.isDirectory) || startsWith(item.first, key + "\\");
    });
}

OpenResult SimFiles::open(std::string_view fullName) {
    const std::string key = dosNameKey(fullName);
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
        extendedError_ =
            directoryExists(parentOf(key)) ? dos_error::kFileNotFound : dos_error::kPathNotFound;
        return {.handle = -1, .error = extendedError_};
    }
    const Entry& item = found->second;
    // An injected refusal comes before the directory check, so it also applies to directories. The
    // returned code and the extended one may differ.
    if (item.openError != 0) {
        extendedError_ = item.openExtendedError;
        return {.handle = -1, .error = item.openError};
    }
    if (item.isDirectory) {
        extendedError_ = dos_error::kAccessDenied;
        return {.handle = -1, .error = dos_error::kAccessDenied};
    }
    // Numbers only go up, so a closed handle is not given out again.
    const int handle = nextHandle_++;
    open_[handle] = OpenFile{.key = key, .position = 0};
    return {.handle = handle, .error = 0};
}

bool SimFiles::isCharacterDevice(int handle) {
    assert(open_.count(handle) == 1);
    return entries_.at(open_.at(handle).key).isDevice;
}

bool SimFiles::setRawMode(int handle) {
    assert(open_.count(handle) == 1);
    return !entries_.at(open_.at(handle).key).rawModeRefused;
}

ReadResult SimFiles::read(int handle, std::span<std::uint8_t> buffer) {
    // Recorded before the handle is checked, so failed reads are logged as well.
    readRequests_.push_back(buffer.size());
    const auto found = open_.find(handle);
    if (found == open_.end()) {
        extendedError_ = dos_error::kInvalidHandle;
        return {.count = 0, .error = dos_error::kInvalidHandle};
    }
    OpenFile& file = found->second;
    const Entry& item = entries_.at(file.key);
    if (item.readFailsAfter && file.position >= *item.readFailsAfter) {
        extendedError_ = item.readExtendedError;
        return {.count = 0, .error = item.readExtendedError};
    }
    std::size_t available = item.contents.size() - file.position;
    // Cuts the read short at the failure point, so the good bytes are delivered first. With 30
    // bytes of contents, a failure after 10 and a buffer of 8, the reads give 8 bytes, then 2,
    // then the error.
    if (item.readFailsAfter) available = std::min(available, *item.readFailsAfter - file.position);
    std::size_t count = std::min(available, buffer.size());
    if (item.isDevice) count = std::min<std::size_t>(count, 1);
    std::copy_n(item.contents.begin() + static_cast<std::ptrdiff_t>(file.position), count,
                buffer.begin());
    file.position += count;
    return {.count = count, .error = 0};
}

void SimFiles::close(int handle) {
    // The erase stays outside the assert so that the handle is still closed when asserts are
    // compiled out.
    const std::size_t erased = open_.erase(handle);
    assert(erased == 1);
    (void)erased;
}

}  // namespace rumo::platform
