// The program's entry: reads the command line, finds the documents it names, and chooses the
// run (a render on the simulated machine, or a play on the host's, in the terminal or a
// window), with the output files open around it; then ends as the run asks, by a signal when
// one asked for the end.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/text_conversion.h"
#include "platform/host/files/document_argument.h"
#include "platform/host/host_signals.h"
#include "player/command_line.h"
#include "player/runs/host_run.h"
#include "player/runs/output_files.h"
#include "player/runs/render_run.h"
#include "runtime/orderly_end.h"

int main(int argc, char** argv) {
    using namespace rumo;
    platform::openClosedStandardDescriptors();
    platform::ignoreBrokenPipes();
    const CommandLineResult parsed =
        parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.commandLine) {
        std::fprintf(stderr, "%s\n", parsed.error.c_str());
        return kUsageExitCode;
    }
    const CommandLine& line = *parsed.commandLine;
    if (line.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::printf("rumo %s\n", RUMO_VERSION);
        return 0;
    }
    // A music string of --play is played instead of any document: the tail is as typed.
    // Several host files are played one by one; any other arguments are one command tail.
    std::vector<platform::DocumentArgument> documents;
    if (line.playString) {
        documents.push_back({.tail = platform::commandTailToShiftJis(line.commandTail)});
    } else if (auto separate = platform::separateDocuments(line.documents)) {
        documents = std::move(*separate);
    } else {
        documents.push_back(platform::documentArgument(line.commandTail));
    }
    for (const platform::DocumentArgument& document : documents) {
        if (!document.error.empty()) {
            std::fprintf(stderr, "%s\n", document.error.c_str());
            return kUsageExitCode;
        }
    }
    std::optional<OutputFiles> files = openOutputFiles(line);
    if (!files) return kUsageExitCode;
    const int exitCode = line.renderFile ? renderOnSimulatedMachine(line, documents, *files)
                                         : playOnHost(line, documents, *files);
    const int status = closeOutputFiles(*files, exitCode);
    files.reset();
    platform::endByRequestedSignal();
    return status;
}
