/*
 * Opens files into numbered channels and serves their contents as bytes or lines. openForInput
 * checks its arguments, opens the file and stores a record holding the handle and a block buffer.
 * Reads go through takeByte, which delivers from the block and calls refill when the block is used
 * up. A read of zero bytes, or a Ctrl-Z in a file, clears dataAvailable, and from then on the
 * channel reports its end without asking the system again. Look-ahead is done by taking a byte and
 * stepping blockPosition back.
 */
#include "document/documents.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <string_view>

#include "document/file_name.h"
#include "document/strings.h"
#include "platform/char_codes.h"
#include "runtime/error.h"

namespace rumo {

namespace char_code = platform::char_code;

namespace {

constexpr std::size_t kLineScratchBytes = 255;

// Names of devices that this system knows but never opens.
constexpr std::array<std::string_view, 9> kDeviceNames = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                          "LPT1", "LPT2", "LPT3", "PIPE"};

// The colon must be the fifth byte and case does not matter, so "com1:" and "COM1:X" match, while
// "COM1" is treated as a file name.
bool isDeviceName(const ByteString& name) {
    if (name.size() < 5 || name[4] != ':') return false;
    std::string prefix;
    for (std::size_t index = 0; index < 4; ++index) {
        prefix.push_back(static_cast<char>(char_code::toUpper(name[index])));
    }
    return std::find(kDeviceNames.begin(), kDeviceNames.end(), prefix) != kDeviceNames.end();
}

bool isSharingOrLockViolation(std::uint16_t extendedError) {
    return extendedError == platform::dos_error::kSharingViolation ||
           extendedError == platform::dos_error::kLockViolation;
}

}  // namespace

void Documents::openForInput(const ByteString& name, int channel, int blockSize) {
    if (system_.version().major < 3) raiseError(kFeatureUnavailable);
    if (name.empty()) raiseError(kBadFileNumber);
    const bool deviceName = isDeviceName(name);
    std::string fullName;
    if (!deviceName) {
        fullName = normalizeFileName(name, files_);
        if (fullName.find_first_of("*?") != std::string::npos) raiseError(kBadFileName);
    }
    if (channel < 1 || channel > kHighestChannel) raiseError(kBadFileNumber);
    if (channels_[static_cast<std::size_t>(channel)]) raiseError(kFileAlreadyOpen);
    if (blockSize == -1) {
        blockSize = kDefaultBlockSize;
    } else if (blockSize < 1) {
        raiseError(kIllegalFunctionCall);
    }
    // A device name is refused only here, so that a bad channel, a channel in use or a bad block
    // size is reported first.
    if (deviceName) raiseError(kDeviceUnavailable);

    const platform::OpenResult opened = files_.open(fullName);
    switch (opened.error) {
        case 0:
            break;
        case platform::dos_error::kPathNotFound:
            raiseError(kPathNotFound);
        case platform::dos_error::kAccessDenied:
            raiseError(isSharingOrLockViolation(files_.extendedError()) ? kPermissionDenied
                                                                        : kPathFileAccessError);
        default:
            raiseError(kFileNotFound);
    }

    std::unique_ptr<FileChannel> record;
    // The file is already open but no record owns its handle yet, so a failed allocation must
    // close it before raising the error.
    try {
        record = std::make_unique<FileChannel>();
        record->block.resize(static_cast<std::size_t>(blockSize));
        record->fullName = fullName;
    } catch (const std::bad_alloc&) {
        files_.close(opened.handle);
        raiseError(kOutOfMemory);
    }
    record->number = channel;
    record->mode = ChannelMode::Input;
    record->handle = opened.handle;
    record->blockSize = static_cast<std::size_t>(blockSize);

    if (files_.isCharacterDevice(opened.handle)) {
        record->isCharacterDevice = true;
        if (!files_.setRawMode(opened.handle)) {
            files_.close(opened.handle);
            raiseError(kDeviceIoError);
        }
        // A device is read a byte at a time so that nothing waits for a full block.
        record->blockSize = 1;
    }
    channels_[static_cast<std::size_t>(channel)] = std::move(record);
}

FileChannel& Documents::openChannel(int number) {
    if (number < 1 || number > kHighestChannel) raiseError(kBadFileNumber);
    const std::unique_ptr<FileChannel>& record = channels_[static_cast<std::size_t>(number)];
    if (!record) raiseError(kBadFileNumber);
    return *record;
}

const FileChannel* Documents::channel(int number) const {
    if (number < 1 || number > kHighestChannel) return nullptr;
    return channels_[static_cast<std::size_t>(number)].get();
}

void Documents::raiseReadFailure(const FileChannel& channel) {
    if (channel.isCharacterDevice) raiseError(kDeviceIoError);
    raiseError(isSharingOrLockViolation(files_.extendedError()) ? kPermissionDenied
                                                                : kPathFileAccessError);
}

void Documents::refill(FileChannel& channel) {
    // A device may keep the read waiting for as long as it sends nothing; every key and
    // signal wakes it, so that the break key and the end requests act while it waits.
    platform::ReadResult result;
    do {
        if (breakChecker_ != nullptr) breakChecker_->checkBreak();
        result = files_.read(channel.handle, std::span(channel.block.data(), channel.blockSize));
    } while (result.interrupted && result.error == 0);
    if (result.error != 0) raiseReadFailure(channel);
    assert(result.count <= channel.blockSize);
    channel.blockCount = result.count;
    channel.blockPosition = 0;
    if (result.count == 0) channel.dataAvailable = false;
}

int Documents::takeByte(FileChannel& channel) {
    if (!channel.dataAvailable) return kEndMark;
    if (channel.blockPosition == channel.blockCount) {
        refill(channel);
        if (!channel.dataAvailable) return kEndMark;
    }
    const std::uint8_t byte = channel.block[channel.blockPosition++];
    // On a character device this value is ordinary data and is delivered.
    if (byte == char_code::kEndOfFile && !channel.isCharacterDevice) {
        // The Ctrl-Z stays where it is: nothing behind it is ever delivered.
        --channel.blockPosition;
        channel.dataAvailable = false;
        return kEndMark;
    }
    return byte;
}

int Documents::readByte(int channel) {
    return takeByte(openChannel(channel));
}

void Documents::unreadByte(int channel) {
    FileChannel& record = openChannel(channel);
    // At least one byte must have been taken since the last refill, which sets the position back
    // to 0. kEndMark is not a byte and must not be given back.
    assert(record.blockPosition > 0);
    --record.blockPosition;
}

ByteString Documents::readLine(int channel) {
    FileChannel& record = openChannel(channel);
    int byte = takeByte(record);
    if (byte == kEndMark) raiseError(kInputPastEnd);

    // Bytes are gathered in a small scratch area and moved into the line only when it is
    // full or the line is complete, so a short line costs one string operation.
    ByteString line;
    std::array<char, kLineScratchBytes> scratch{};
    std::size_t scratchUsed = 0;
    const auto flushScratch = [&] {
        appendToString(line, std::string_view(scratch.data(), scratchUsed));
        scratchUsed = 0;
    };
    const auto addByte = [&](int value) {
        // Counts the bytes already in the line and those still in scratch, so a line of 32766
        // bytes passes and one more byte raises the error.
        if (line.size() + scratchUsed >= kMaxLineLength) raiseError(kIllegalFunctionCall);
        if (scratchUsed == scratch.size()) flushScratch();
        scratch[scratchUsed++] = static_cast<char>(value);
    };

    bool afterLineFeed = false;
    for (; byte != kEndMark; byte = takeByte(record)) {
        if (byte == 0x00) continue;
        // A CR ends the line and takes a following LF with it; a lone LF is data. The bytes A, LF,
        // CR, B, CR, LF give one line of A, LF, CR, B, because the first CR comes straight after
        // an LF.
        if (byte == char_code::kCarriageReturn && !afterLineFeed) {
            const int next = takeByte(record);
            // A byte other than LF starts the next line, so it is given back. At the end mark
            // there is nothing to give back: takeByte either got no byte or has already stepped
            // back from the Ctrl-Z.
            if (next != kEndMark && next != char_code::kLineFeed) --record.blockPosition;
            break;
        }
        // A CR straight after line feeds belongs to the line, as the line feeds do.
        afterLineFeed = byte == char_code::kLineFeed;
        addByte(byte);
    }
    flushScratch();
    return line;
}

// This has to try for a byte, so it may refill the block, and on a device wait, before it answers.
// A NUL counts as data here: when only NULs are left the answer is 0, and readLine then returns an
// empty line.
int Documents::atEndOfFile(int channel) {
    FileChannel& record = openChannel(channel);
    if (!record.dataAvailable) return -1;
    if (takeByte(record) == kEndMark) return -1;
    --record.blockPosition;
    return 0;
}

// Each slot is emptied once its handle is closed, so a second call, such as the destructor's after
// an explicit one, closes nothing twice.
void Documents::closeAll() {
    for (std::unique_ptr<FileChannel>& record : channels_) {
        if (!record) continue;
        files_.close(record->handle);
        record.reset();
    }
}

}  // namespace rumo
