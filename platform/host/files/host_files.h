#pragma once
// The host file system seen as DOS drives, the way a DOS machine shows a foreign disk: C: is
// the host's root directory and the current directory is the host's working directory.
// Names are compared as platform/common/dos_names.h folds them (without regard to case; a
// trailing dot is an empty extension). An entry whose name is no valid 8.3 name (too long, a
// character DOS forbids, a UTF-8 name with no Shift-JIS form, or the second of two names that
// differ only in case) is reachable through a short alias: its first six valid characters,
// "~" and a number counted in the byte order of the directory's names, and the first three
// valid characters of its extension. A directory that may be searched but not listed is
// searched for the name in upper and in lower case; one that may not be searched denies
// access. FIFOs, sockets and character devices open as character devices. Host refusals
// become DOS error numbers.
// A document's bytes are read as stored or converted from UTF-8, as setDocumentEncoding asks.
//
// Nothing a device or a FIFO does keeps the program from ending: such a file is opened
// without waiting for a writer, and its reads wait for bytes together with wakeReads, so a
// key or a signal brings the read back (interrupted) for the break check.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/common/document_stream.h"
#include "platform/dos.h"
#include "platform/host/host_seams.h"

namespace rumo::platform {

// One entry of a host directory with the name DOS sees for it.
struct ShortNameEntry {
    std::string hostName;  // bytes as the host stores them (UTF-8 as a rule)
    std::string dosName;   // Shift-JIS, upper case, 8.3
};

// What the program is given for a host file named as the shell names it.
struct HostFileName {
    enum class Kind {
        NoHostFile,  // nothing there (or a directory): the argument stays the DOS name it is
        Named,       // tail and fullName hold the file's DOS name
        Unnamable,   // a directory on the way may not be listed and the name needs its alias
    };
    Kind kind = Kind::NoHostFile;
    // Shift-JIS: relative to the current directory when the file lies below it, else from
    // C:\. A name without an extension ends in "." so that no ".TXT" is added to it.
    std::string tail{};
    std::string fullName{};  // the tail with the drive and the current directory in front
    std::string hostPath{};  // the file's own absolute host path
};

class HostFiles : public DosFiles {
  public:
    // The presenter, where there is one, shows the screen before a read starts to wait for a
    // device's bytes, so that what was printed is seen while nothing comes.
    explicit HostFiles(ScreenPresenter* presenter = nullptr);
    ~HostFiles() override;
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;

    // When the current directory's file of this 8.3 name cannot be found, hostPath is opened
    // in its place (the program's own document lives in its installation directory).
    void setFallback(std::string dosName, std::string hostPath);

    // How the files opened from now on are read (Auto unless set).
    void setDocumentEncoding(DocumentEncoding encoding) { documentEncoding_ = encoding; }

    // The DOS names of a host directory's entries, in the sorted order of the host names.
    std::vector<ShortNameEntry> listDirectory(const std::string& hostDirectory);

    // The DOS name of the host file at hostPath (relative to the working directory or
    // absolute), built by the same listings the open resolves names with, so the aliases
    // are the ones the open finds.
    HostFileName dosNameFor(std::string_view hostPath);
    // The open finds the file of a name that another HostFiles gave (the document argument,
    // named before the machine's own files exist) as it finds the names dosNameFor gave.
    void rememberName(const HostFileName& name);

    // The DOS name the program is given for its standard input as the document, which is
    // read from descriptor 0 as a character device once useStandardInputDocument is called.
    static constexpr std::string_view kStandardInputName = "C:\\DEV\\STDIN.";
    void useStandardInputDocument() { standardInputDocument_ = true; }

    // From any thread: a read waiting for a device's bytes comes back interrupted.
    void wakeReads();

    std::uint8_t currentDrive() override { return kHostDrive; }
    std::optional<std::string> currentDirectory(std::uint8_t driveNumber) override;
    OpenResult open(std::string_view fullName) override;
    std::uint16_t extendedError() override { return extendedError_; }
    bool isCharacterDevice(int handle) override;
    bool setRawMode(int handle) override;
    ReadResult read(int handle, std::span<std::uint8_t> buffer) override;
    void close(int handle) override;

  private:
    static constexpr std::uint8_t kHostDrive = 2;  // C:

    struct Resolved {
        std::string hostPath;
        std::uint16_t error = 0;
    };
    struct Listing {
        std::vector<ShortNameEntry> entries;
        int error = 0;  // errno of a directory that could not be read
    };

    // A device's bytes as they came, handed on as the reads ask for them: one system read
    // serves many of the program's one-byte reads.
    struct DeviceInput {
        std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(4096);
        std::size_t start = 0;
        std::size_t end = 0;
    };

    Listing readDirectory(const std::string& hostDirectory);
    // The DOS name of one component of a host path within its directory.
    std::optional<std::string> dosNameInDirectory(const std::string& hostDirectory,
                                                  const std::string& component);
    OpenResult adopt(int handle);
    // Reads a device's next bytes, waiting for them without blocking the wake-ups.
    SourceRead readDevice(int handle, DeviceInput& input, std::span<std::uint8_t> bytes,
                          int& failure);
    // The entry of that DOS name in a host directory; nothing when there is none, an error
    // when the directory refuses to be looked into.
    std::optional<Resolved> findInDirectory(const std::string& hostDirectory,
                                            const std::string& dosName);
    Resolved resolve(std::string_view fullName);
    OpenResult openHostPath(const std::string& hostPath);
    OpenResult refuse(std::uint16_t error, std::uint16_t extended);
    bool isFallbackName(std::string_view fullName);

    std::uint16_t extendedError_ = 0;
    std::set<int> openHandles_;
    DocumentEncoding documentEncoding_ = DocumentEncoding::Auto;
    std::map<int, std::unique_ptr<DocumentStream>> documents_;
    std::map<int, DeviceInput> devices_;
    bool standardInputDocument_ = false;
    int standardInputHandle_ = -1;  // the document's own copy of descriptor 0
    int wakeFd_ = -1;               // an eventfd
    ScreenPresenter* presenter_ = nullptr;
    // The current directory as last told to the program (its DOS path, as C:\ would show it)
    // and the host directory it names. Names built from it resolve from that host directory,
    // even when a sibling that came or went since would number its alias otherwise.
    std::string currentDirectoryDos_;
    std::string currentDirectoryHost_;
    bool currentDirectoryKnown_ = false;
    // The files named by dosNameFor, by the key of the full DOS name it gave: host path.
    std::map<std::string, std::string> namedFiles_;
    std::optional<std::string> fallbackName_;
    std::string fallbackPath_;
};

}  // namespace rumo::platform
