// Document bytes through the whole program on the simulated machine: the player's line and
// character loop, the console, the music and the end, with STOP pressed after a few thousand
// ticks. The program must end with exit code 0, give the timer and the beeper back, keep the
// bottom row blank, and report no error but the one that ends play (ERR=17).
//
// Input: one option byte (bit 0: standard output redirected, bit 1: standard input
// redirected and fed the same bytes, bit 2: sound off, bit 3: a 20-line console), then the
// document.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/whole_program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rumo::fuzz::InputReader input(data, size);
    const std::uint8_t options = input.byte();
    rumo::fuzz::ProgramRun run;
    run.outputRedirected = (options & 1) != 0;
    run.inputRedirected = (options & 2) != 0;
    run.soundOff = (options & 4) != 0;
    run.twentyLines = (options & 8) != 0;
    run.document = input.rest();
    const auto result = rumo::fuzz::runWholeProgram(run);
    const int reported = rumo::fuzz::reportedError(result.direct);
    rumo::fuzz::require(reported == 0 || reported == 17, "error reported during play", reported);
    return 0;
}
