/*
 * Runs the program once for each document on one shared machine and gathers the exit codes and
 * reports. Each run sees its own command tail through a small wrapper around the machine's system,
 * while files, screen, sound and keyboard are handed on unchanged. After each run its ending
 * decides whether the list goes on.
 */
#include "player/runs/play_sequence.h"

#include <algorithm>
#include <string>

#include "runtime/orderly_end.h"

namespace rumo {
namespace {

// The machine's own system with the command tail of one document.
class TailedSystem : public platform::DosSystem {
  public:
    TailedSystem(platform::DosSystem& system, std::string tail)
        : system_(system), tail_(std::move(tail)) {}
    platform::DosVersion version() override { return system_.version(); }
    std::string commandTail() override { return tail_; }

  private:
    platform::DosSystem& system_;
    std::string tail_;
};

}  // namespace

bool nextDocumentFollows(const ProgramEnding& ending) {
    return ending.documentEnded || exitCodeForEnd(ending.pendingError) == kErrorReportExitCode;
}

SequenceResult playSequence(platform::Machine& machine, const ProgramOptions& options,
                            const Sequence& sequence) {
    SequenceResult result;
    const std::size_t count = sequence.documents.size();
    for (;;) {
        bool anyDocumentEnded = false;
        for (std::size_t index = 0; index < count; ++index) {
            if (sequence.starting) sequence.starting(index + 1, count);
            TailedSystem system(machine.system, sequence.documents[index].tail);
            platform::Machine run{system,         machine.files, machine.console,
                                  machine.screen, machine.tone,  machine.keyboard};
            const ProgramEnding ending = runProgramToEnd(run, options);
            // The highest code wins: runs ending in 0, 1 and 0 give 1.
            result.exitCode = std::max(result.exitCode, ending.exitCode);
            if (ending.pendingError != 0) result.reports.push_back(ending);
            anyDocumentEnded = anyDocumentEnded || ending.documentEnded;
            // The ending is recorded before this return, so a break that stops the list still has
            // its report.
            if (!nextDocumentFollows(ending)) return result;
        }
        // A pass in which no document played to its end would only repeat its errors.
        if (!sequence.loop || !anyDocumentEnded) return result;
        // Asked only between passes, so a pass already begun is not cut short here.
        if (sequence.keysCanCome && !sequence.keysCanCome()) return result;
    }
}

}  // namespace rumo
