#include "player/runs/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/common/screen_dump.h"

namespace rumo {

void reportWriteFailure(const std::string& path, int error) {
    std::fprintf(stderr, "rumo: cannot write '%s': %s\n", path.c_str(), std::strerror(error));
}

int writeWholeFile(const std::string& path, const std::string& bytes) {
    File file(std::fopen(path.c_str(), "w"));
    if (!file) return errno;
    errno = 0;
    int error = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        error = errno != 0 ? errno : EIO;
    }
    // The data reaches the system at the close, where a full disk shows.
    if (std::fclose(file.release()) != 0 && error == 0) error = errno;
    return error;
}

int closeOutputFiles(OutputFiles& files, int exitCode) {
    bool failed = false;
    if (files.toneLog) {
        int error = files.logWriter ? files.logWriter->writeError() : 0;
        if (std::fflush(files.toneLog.get()) != 0 && error == 0) error = errno;
        if (std::fclose(files.toneLog.release()) != 0 && error == 0) error = errno;
        if (error != 0) {
            reportWriteFailure(files.toneLogPath, error);
            failed = true;
        }
    }
    if (files.screenDumpError != 0) {
        reportWriteFailure(*files.screenDumpPath, files.screenDumpError);
        failed = true;
    }
    return failed && exitCode == 0 ? 1 : exitCode;
}

namespace {

// 0 when a file of this name can be written (made, or written over), else the errno that
// says why not. The file itself is not touched: one written at the end (the window's
// snapshot, the printer's echo) is made only if it is written.
int writableError(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return EISDIR;
        return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
    }
    if (errno != ENOENT) return errno;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const std::string folderName = folder.empty() ? "." : folder.string();
    if (::stat(folderName.c_str(), &status) != 0) return errno;
    if (!S_ISDIR(status.st_mode)) return ENOTDIR;
    return ::access(folderName.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

}  // namespace

std::optional<OutputFiles> openOutputFiles(const CommandLine& line) {
    // The files written only at the end, or only if ever, are checked first, so that a bad
    // name is refused before anything else is opened.
    for (const std::optional<std::string>& path : {line.windowSnapshotFile, line.printerFile}) {
        if (!path) continue;
        if (const int error = writableError(*path)) {
            reportWriteFailure(*path, error);
            return std::nullopt;
        }
    }
    OutputFiles files;
    if (line.toneLogFile) {
        files.toneLogPath = *line.toneLogFile;
        files.toneLog.reset(std::fopen(line.toneLogFile->c_str(), "w"));
        if (!files.toneLog) {
            reportWriteFailure(*line.toneLogFile, errno);
            return std::nullopt;
        }
    }
    if (line.screenDumpFile) {
        File probe(std::fopen(line.screenDumpFile->c_str(), "w"));
        if (!probe) {
            reportWriteFailure(*line.screenDumpFile, errno);
            return std::nullopt;
        }
        files.screenDumpPath = line.screenDumpFile;
    }
    return files;
}

ProgramOptions programOptions(const CommandLine& line, OutputFiles& files) {
    ProgramOptions options;
    options.playString = line.playString;
    options.startTempo = line.tempo;
    options.sound = line.sound == SoundMode::Off ? SoundSetting::Off : SoundSetting::On;
    if (files.toneLog) {
        files.logWriter.emplace(files.toneLog.get());
        options.toneLog = &*files.logWriter;
    }
    if (files.screenDumpPath) {
        options.screenDump = [&files](const platform::TextMemory& memory, int lines) {
            files.screenDumpError =
                writeWholeFile(*files.screenDumpPath, platform::screenDump(memory, lines));
        };
    }
    return options;
}

}  // namespace rumo
