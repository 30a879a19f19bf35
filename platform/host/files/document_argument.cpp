/*
 * Turns shell arguments into what the DOS program can read from its command tail. One argument is
 * sorted into standard input, an existing host file or plain typed text, and a DOS name too long
 * for the system comes back as an error text. The several-argument form runs each argument through
 * that same step and keeps the list only if every one names a host file.
 */
#include "platform/host/files/document_argument.h"

#include <unistd.h>

#include <cstddef>

#include "platform/common/text_conversion.h"

namespace rumo::platform {

// Anything that names no host file is given as it is, so that every DOS name and every
// refusal of the open keeps working.
DocumentArgument documentArgument(const std::string& argument) {
    // The command tail's 127 bytes at 81h end in its CR; the system's full names have 128.
    constexpr std::size_t kTailBytes = 126;
    constexpr std::size_t kFullNameBytes = 128;
    if (argument == "-" || argument == "/dev/stdin") {
        if (isatty(STDIN_FILENO) == 1) {
            return {.error = "rumo: '" + argument +
                             "' reads the document from standard input, which is the "
                             "terminal here; pipe or redirect a document into it"};
        }
        return {.tail = std::string(HostFiles::kStandardInputName), .standardInput = true};
    }
    HostFiles files;
    const HostFileName name = files.dosNameFor(argument);
    if (name.kind != HostFileName::Kind::Named) {
        return {.tail = commandTailToShiftJis(argument)};
    }
    if (name.tail.size() > kTailBytes) {
        return {.error = "rumo: the DOS name of '" + argument + "' has " +
                         std::to_string(name.tail.size()) + " bytes; the command tail holds " +
                         std::to_string(kTailBytes) + " (and its CR)"};
    }
    // Reached too long only by a name given from the working directory: a 40-byte tail below a
    // 100-byte prefix fits the tail but makes 140 here. Elsewhere the tail is the full name, so
    // the check above refuses it first.
    if (name.fullName.size() > kFullNameBytes) {
        return {.error = "rumo: the DOS name of '" + argument + "' has " +
                         std::to_string(name.fullName.size()) +
                         " bytes with its drive and directory; DOS file names hold " +
                         std::to_string(kFullNameBytes)};
    }
    // The local HostFiles forgets its names on return, so the host path travels in the result.
    return {.tail = name.tail, .named = name};
}

}  // namespace rumo::platform

namespace rumo::platform {

std::optional<std::vector<DocumentArgument>> separateDocuments(
    const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return std::nullopt;
    std::vector<DocumentArgument> documents;
    for (const std::string& argument : arguments) {
        DocumentArgument document = documentArgument(argument);
        // A refusal leaves its name unset, so the lookup is repeated: an existing file with too
        // long a name still counts as a document and keeps its error.
        const bool namesHostFile =
            document.error.empty()
                ? document.named.kind == HostFileName::Kind::Named
                : HostFiles().dosNameFor(argument).kind == HostFileName::Kind::Named;
        if (!namesHostFile) return std::nullopt;
        documents.push_back(std::move(document));
    }
    return documents;
}

}  // namespace rumo::platform
