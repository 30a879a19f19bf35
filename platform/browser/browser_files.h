#pragma once
// The files of the machine in a browser: drive C: with one document in its root, the file the
// page plays, under its DOS name. Its bytes are read from the page's copy of it as the program
// asks for them, a block at a time (a file of any size is never held whole), and pass through
// the same document stream as the host's files (UTF-8 or Shift-JIS, LF or CR LF). Names are
// compared as the host's file service compares them; a name that is not the document's is not
// found, and a document the page cannot read (a folder, a file that went away) is refused
// access, as the host refuses it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/page_link.h"
#include "platform/common/document_stream.h"
#include "platform/dos.h"

namespace rumo::platform {

class BrowserFiles : public DosFiles {
  public:
    // dosName: the document's DOS name (Shift-JIS, 8.3).
    BrowserFiles(std::string dosName, PageDocument& document,
                 DocumentEncoding encoding = DocumentEncoding::Auto);

    // How far the reads have come through the document, 0 to 1 (the save's progress).
    double readFraction() const;

    std::uint8_t currentDrive() override { return kDrive; }
    std::optional<std::string> currentDirectory(std::uint8_t driveNumber) override;
    OpenResult open(std::string_view fullName) override;
    std::uint16_t extendedError() override { return extendedError_; }
    bool isCharacterDevice(int handle) override;
    bool setRawMode(int handle) override;
    ReadResult read(int handle, std::span<std::uint8_t> buffer) override;
    void close(int handle) override;

  private:
    static constexpr std::uint8_t kDrive = 2;  // C:
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    struct OpenDocument {
        std::uint64_t position = 0;
        std::unique_ptr<DocumentStream> stream;
    };

    OpenResult refuse(std::uint16_t error);
    // The document's bytes at the offset, through one cached block.
    std::optional<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer);

    std::string fullNameKey_;
    PageDocument& document_;
    DocumentEncoding encoding_;
    std::uint16_t extendedError_ = 0;
    std::map<int, OpenDocument> open_;
    int nextHandle_ = 5;
    std::vector<std::uint8_t> block_;
    std::uint64_t blockOffset_ = 0;
    std::uint64_t furthestRead_ = 0;
};

}  // namespace rumo::platform
