// Document bytes through readLine and atEndOfFile, against a reference reading of the same
// bytes written from the line rules: CR or CR LF ends a line, LF stays in it (and so does a
// CR right after an LF), NUL is dropped as if absent, Ctrl-Z ends a disk document.
//
// Input: one byte choosing the block size (small ones put line ends across block edges),
// then the document.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/documents.h"
#include "fuzz/fuzz_support.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_system.h"
#include "runtime/error.h"

namespace {

using namespace rumo;
using fuzz::require;

constexpr std::array<int, 10> kBlockSizes = {1, 2, 3, 5, 7, 16, 255, 512, 10000, -1};

std::vector<std::string> referenceLines(const std::string& document) {
    const std::string text = document.substr(0, document.find('\x1A'));
    std::vector<std::string> lines;
    std::size_t position = 0;
    while (position < text.size()) {
        std::string line;
        bool afterLineFeed = false;
        while (position < text.size()) {
            const char byte = text[position++];
            // A dropped NUL is as if it were not there, also between an LF and a CR.
            if (byte == '\0') continue;
            if (byte == '\r' && !afterLineFeed) {
                if (position < text.size() && text[position] == '\n') ++position;
                break;
            }
            afterLineFeed = byte == '\n';
            line.push_back(byte);
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const int blockSize = kBlockSizes[input.byte() % kBlockSizes.size()];
    std::string document = input.rest();
    // Lines stay below the longest line the reader delivers.
    if (document.size() > 30000) document.resize(30000);

    platform::SimSystem system;
    platform::SimFiles files;
    files.setCurrentDrive('C');
    files.setCurrentDirectory('C', "");
    files.addFile("C:\\DOC.TXT", document);
    Documents documents(system, files);
    documents.openForInput(ByteString("C:\\DOC.TXT"), 1, blockSize);

    const std::vector<std::string> expected = referenceLines(document);
    std::size_t index = 0;
    for (;;) {
        const int atEnd = documents.atEndOfFile(1);
        require(atEnd == documents.atEndOfFile(1), "the end test consumed a byte");
        require(atEnd == (index == expected.size() ? -1 : 0), "end test differs",
                static_cast<long long>(index));
        if (atEnd == -1) break;
        const ByteString line = documents.readLine(1);
        require(line.str() == expected[index], "line differs", static_cast<long long>(index));
        ++index;
    }
    try {
        documents.readLine(1);
        fuzz::fail("a line read past the end");
    } catch (const RaisedError& error) {
        require(error.code == kInputPastEnd, "reading past the end raised", error.code);
    }
    return 0;
}
