#pragma once
// The documents of one run, played one after another on one machine, each a whole run of the
// program (its banner, its keys, its own end) as a batch file on the old machine would run
// it for each; with --loop the whole list again and again. What ends one document decides
// whether the next one plays: after the end of its document or an error report the next one
// follows; ESC, a break, a signal, the end of the key input or a reader gone end them all.

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/host/files/document_argument.h"
#include "platform/machine.h"
#include "player/program.h"

namespace rumo {

struct Sequence {
    std::vector<platform::DocumentArgument> documents{};  // at least one
    bool loop = false;
    // Told before each document's run: its number (from 1) and how many there are.
    std::function<void(std::size_t number, std::size_t count)> starting{};
    // Whether a key may still come that ends another pass of the loop; a render whose key
    // script is used up has none, and would loop for good.
    std::function<bool()> keysCanCome{};
};

struct SequenceResult {
    // The worst of the runs' exit statuses.
    int exitCode = 0;
    // The ends that have a line on standard error (endReportLine), in order.
    std::vector<ProgramEnding> reports{};
};

// Whether the next document plays after a run that ended so.
bool nextDocumentFollows(const ProgramEnding& ending);

SequenceResult playSequence(platform::Machine& machine, const ProgramOptions& options,
                            const Sequence& sequence);

}  // namespace rumo
