/*
 * Serves one page document as the only file in the root of C: and answers other names with DOS
 * error codes. open checks the name and probes the document, then gives the new handle a position
 * and a stream of its own. read lets that stream pull raw bytes through readAt, whose single
 * cached block is shared by all handles.
 */
#include "platform/browser/browser_files.h"

#include <algorithm>
#include <cstring>

#include "platform/common/dos_names.h"

namespace rumo::platform {
namespace {

constexpr std::uint16_t kReadFault = 30;

}  // namespace

BrowserFiles::BrowserFiles(std::string dosName, PageDocument& document, DocumentEncoding encoding)
    : fullNameKey_(dosNameKey("C:\\" + dosName)), document_(document), encoding_(encoding) {}

std::optional<std::string> BrowserFiles::currentDirectory(std::uint8_t driveNumber) {
    // Drive numbers count from 1 here, while kDrive counts from 0, so only 3 is answered.
    if (driveNumber != kDrive + 1) return std::nullopt;
    return std::string();
}

OpenResult BrowserFiles::refuse(std::uint16_t error) {
    extendedError_ = error;
    return {.handle = -1, .error = error};
}

OpenResult BrowserFiles::open(std::string_view fullName) {
    if (fullName.size() < 2 || fullName[1] != ':' || (fullName[0] != 'C' && fullName[0] != 'c')) {
        return refuse(dos_error::kPathNotFound);
    }
    const std::vector<std::string> components = dosPathComponents(fullName.substr(2));
    // The root itself is a directory, which cannot be read as a document.
    if (components.empty()) return refuse(dos_error::kAccessDenied);
    if (dosNameKey(fullName) != fullNameKey_) {
        // A name with a folder in it, such as C:\A\B.TXT, fails on the path; C:\B.TXT fails on the
        // file.
        return refuse(components.size() > 1 ? dos_error::kPathNotFound : dos_error::kFileNotFound);
    }
    // A folder dropped as a file, or a file gone since, cannot be read at all.
    std::uint8_t probe = 0;
    // An empty document is probed with a zero-length span, since it has no first byte to read.
    if (!document_.read(0, std::span(&probe, document_.size() > 0 ? 1 : 0))) {
        return refuse(dos_error::kAccessDenied);
    }
    // Handles are not reused, so a closed one stays invalid.
    const int handle = nextHandle_++;
    open_[handle] =
        OpenDocument{.position = 0, .stream = std::make_unique<DocumentStream>(encoding_, false)};
    return {.handle = handle, .error = 0};
}

bool BrowserFiles::isCharacterDevice(int handle) {
    (void)handle;
    return false;
}

bool BrowserFiles::setRawMode(int handle) {
    return open_.count(handle) == 1;
}

std::optional<std::size_t> BrowserFiles::readAt(std::uint64_t offset,
                                                std::span<std::uint8_t> buffer) {
    if (offset >= document_.size() || buffer.empty()) return 0;
    // An empty block_, as at the start or after a failed read, meets this test at every offset and
    // so is loaded anew.
    if (offset < blockOffset_ || offset >= blockOffset_ + block_.size()) {
        block_.resize(kBlockBytes);
        // Offset 70000 loads the block that starts at 65536.
        blockOffset_ = offset - offset % kBlockBytes;
        const std::optional<std::size_t> got = document_.read(blockOffset_, block_);
        if (!got) {
            block_.clear();
            return std::nullopt;
        }
        block_.resize(*got);
        if (offset >= blockOffset_ + block_.size()) return 0;
    }
    const auto at = static_cast<std::size_t>(offset - blockOffset_);
    // A read stops at the block's end: 100 bytes asked for at offset 65530 return at most 6, so a
    // short count does not mean the end of the document.
    const std::size_t count = std::min(buffer.size(), block_.size() - at);
    std::memcpy(buffer.data(), block_.data() + at, count);
    // The maximum is kept, so opening the document again does not set the progress back.
    furthestRead_ = std::max(furthestRead_, offset + count);
    return count;
}

double BrowserFiles::readFraction() const {
    const std::uint64_t size = document_.size();
    if (size == 0) return 1;
    return static_cast<double>(std::min(furthestRead_, size)) / static_cast<double>(size);
}

ReadResult BrowserFiles::read(int handle, std::span<std::uint8_t> buffer) {
    const auto found = open_.find(handle);
    if (found == open_.end()) {
        extendedError_ = dos_error::kInvalidHandle;
        return {.count = 0, .error = dos_error::kInvalidHandle};
    }
    OpenDocument& document = found->second;
    const DocumentSource source = [&](std::span<std::uint8_t> bytes) -> SourceRead {
        const std::optional<std::size_t> got = readAt(document.position, bytes);
        if (!got) return {.count = 0, .failed = true};
        // Counts raw document bytes, which may differ from the converted count that read returns.
        document.position += *got;
        return {.count = *got};
    };
    const SourceRead result = document.stream->read(source, buffer);
    if (!result.failed) return {.count = result.count, .error = 0};
    extendedError_ = kReadFault;
    return {.count = 0, .error = kReadFault};
}

void BrowserFiles::close(int handle) {
    open_.erase(handle);
}

}  // namespace rumo::platform
