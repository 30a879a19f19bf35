#pragma once
// The output files named on the command line: the tone log and the screen dump, and the
// window's snapshot and the printer's echo, which the window and the console write. They are
// opened (or their folders checked) before anything else is touched, so that a name that
// cannot be written is refused before the play starts; every write and the close are
// checked, and a failure is reported once the run has ended (the screen is then the
// terminal's again).

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "music/tone_log.h"
#include "player/command_line.h"
#include "player/program.h"

namespace rumo {

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct OutputFiles {
    std::string toneLogPath;
    File toneLog;
    std::optional<ToneLogWriter> logWriter;
    std::optional<std::string> screenDumpPath;
    // The errno of the screen dump's failed write: reported at the end, when the screen is
    // the terminal's again.
    int screenDumpError = 0;
};

// Opens the files the command line names; nothing, with a message written, when one cannot
// be written.
std::optional<OutputFiles> openOutputFiles(const CommandLine& line);

// Closes the tone log and reports every output file that could not be written in full;
// a failed write ends the program with status 1.
int closeOutputFiles(OutputFiles& files, int exitCode);

// The program's options for the command line, with the tone log and the screen dump going
// to the files.
ProgramOptions programOptions(const CommandLine& line, OutputFiles& files);

// "rumo: cannot write 'PATH': REASON" on standard error.
void reportWriteFailure(const std::string& path, int error);

// Writes the whole file; the errno of what failed (the open, a write or the close), or 0.
int writeWholeFile(const std::string& path, const std::string& bytes);

}  // namespace rumo
