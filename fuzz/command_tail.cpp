// Command tails through the file-name rules and through the whole program's opening of its
// document. normalizeFileName gives at most 128 characters, a drive byte, a colon and an
// absolute path, or raises 64 or 68; a name of single-byte characters comes back unchanged
// from a second pass. The whole program ends with exit code 0, having played or reported one
// of the opening's errors.
//
// Input: the command tail (at most the 126 bytes a command line holds).

#include <cstddef>
#include <cstdint>
#include <string>

#include "document/file_name.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/whole_program.h"
#include "platform/sim/sim_files.h"
#include "runtime/error.h"

namespace {

using namespace rumo;
using fuzz::require;

void checkNormalizedName(const std::string& tail) {
    platform::SimFiles files;
    files.setCurrentDrive('C');
    files.setCurrentDirectory('C', "GAMES\\MUSIC");
    files.setCurrentDirectory('D', "");
    std::string fullName;
    try {
        fullName = normalizeFileName(ByteString(tail), files);
    } catch (const RaisedError& error) {
        require(fuzz::oneOf(error.code, {kBadFileName, kDeviceUnavailable}),
                "file name error outside 64 and 68", error.code);
        return;
    }
    require(fullName.size() <= kMaxFullNameLength, "full name too long",
            static_cast<long long>(fullName.size()));
    // The drive byte is taken as it stands (only a-z is raised); the open refuses a bad one.
    require(
        fullName.size() >= 3 && fullName[1] == ':' && (fullName[2] == '\\' || fullName[2] == '/'),
        "full name without drive and root");
    // A double-byte character pushed into an extension counts as one byte there, so such an
    // extension may hold four bytes, which a second pass cuts to three: only names of
    // single-byte characters come back unchanged.
    for (char byte : fullName) {
        if (static_cast<unsigned char>(byte) >= 0x80) return;
    }
    try {
        require(normalizeFileName(ByteString(fullName), files) == fullName,
                "a full name normalises to another");
    } catch (const RaisedError& error) {
        fuzz::fail("a full name is refused", error.code);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 126) size = 126;
    const std::string tail(reinterpret_cast<const char*>(data), size);
    checkNormalizedName(tail);

    fuzz::ProgramRun run;
    run.tail = tail;
    run.document = "A\r\n";
    run.stopTick = 1000;
    const auto result = fuzz::runWholeProgram(run);
    const int reported = fuzz::reportedError(result.direct);
    require(reported == 0 || fuzz::oneOf(static_cast<ErrorCode>(reported),
                                         {17, kFileNotFound, kBadFileName, kDeviceUnavailable,
                                          kPermissionDenied, kPathFileAccessError, kPathNotFound}),
            "error reported while opening", reported);
    return 0;
}
