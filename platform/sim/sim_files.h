#pragma once
// The simulated machine's drives and files: a current drive, a current directory per drive,
// files held in memory by their full names (compared as the host's file service compares
// them: without regard to case, "\" and "/" alike, a name ending in "." as the name without
// it), character devices that deliver one byte per read, and refusals a test injects.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace rumo::platform {

class SimFiles : public DosFiles {
  public:
    // driveLetter 'A'..'Z'. A drive exists once it has a current directory.
    void setCurrentDrive(char driveLetter);
    // directory without drive and leading "\", "" for the root.
    void setCurrentDirectory(char driveLetter, std::string directory);
    void addFile(const std::string& fullName, std::string contents);
    // A character device: each read delivers at most one byte; after the last, 0 bytes.
    void addDevice(const std::string& fullName, std::string contents);
    // Makes the directory exist without any file in it.
    void addDirectory(const std::string& fullName);
    // Opening fullName fails with systemError; extendedError is what function 59h then
    // reports.
    void refuseOpen(const std::string& fullName, std::uint16_t systemError,
                    std::uint16_t extendedError);
    // Every read of fullName after the first goodBytes bytes fails with extendedError.
    void failReads(const std::string& fullName, std::size_t goodBytes, std::uint16_t extendedError);
    // Switching fullName to raw mode fails.
    void refuseRawMode(const std::string& fullName);

    // The byte counts asked for by every read so far, in order.
    const std::vector<std::size_t>& readRequests() const { return readRequests_; }
    std::size_t openHandleCount() const { return open_.size(); }

    std::uint8_t currentDrive() override { return currentDrive_; }
    std::optional<std::string> currentDirectory(std::uint8_t driveNumber) override;
    OpenResult open(std::string_view fullName) override;
    std::uint16_t extendedError() override { return extendedError_; }
    bool isCharacterDevice(int handle) override;
    bool setRawMode(int handle) override;
    ReadResult read(int handle, std::span<std::uint8_t> buffer) override;
    void close(int handle) override;

  private:
    struct Entry {
        std::string contents;
        bool isDevice = false;
        bool isDirectory = false;
        std::uint16_t openError = 0;
        std::uint16_t openExtendedError = 0;
        std::optional<std::size_t> readFailsAfter;
        std::uint16_t readExtendedError = 0;
        bool rawModeRefused = false;
    };
    struct OpenFile {
        std::string key;
        std::size_t position = 0;
    };

    Entry& entry(const std::string& fullName);
    bool directoryExists(const std::string& key) const;

    std::uint8_t currentDrive_ = 2;
    std::map<std::uint8_t, std::string> directories_;
    std::map<std::string, Entry> entries_;
    std::map<int, OpenFile> open_;
    int nextHandle_ = 5;
    std::uint16_t extendedError_ = 0;
    std::vector<std::size_t> readRequests_;
};

}  // namespace rumo::platform
