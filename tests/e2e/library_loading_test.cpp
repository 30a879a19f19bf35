// The sound file and audio libraries are loaded only by the runs that use them: a render maps
// libsndfile, a live play the audio library it plays through, and every other run neither.
// The dynamic loader's own trace tells which libraries a run opened.

#include "e2e_support.h"

namespace rumo::e2e {
namespace {

TEST(LibraryLoading, EachRunOpensOnlyTheLibrariesItUses) {
    if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        // Whether each library is opened; no value where it does not matter.
        std::optional<bool> sndfile;
        bool sdl;
        std::optional<bool> pulse;
    };
    const Case cases[] = {
        {"render", {"--render", "out.wav", "--play", "L64C"}, {}, true, false, false},
        {"silent clock", {"--sound", "silent", "--play", "T255L64C"}, {}, false, false, false},
        // Without the tone output a music string is an error (a report and status 1): the
        // program's own document is played instead, up to the first key poll.
        {"no sound", {"--sound", "off"}, {}, false, false, false},
        // A driver asked of SDL goes straight to SDL2, which brings its own dependencies.
        {"SDL2's dummy driver",
         {"--play", "T255L64C"},
         {"SDL_AUDIODRIVER=dummy"},
         std::nullopt,
         true,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        Launch launch;
        launch.arguments = c.arguments;
        launch.directory = dir.path();
        launch.environment = c.environment;
        traceLoading(launch, dir / "trace");
        const Ending ending = Child(launch).wait(30000ms);
        ASSERT_TRUE(ending.finished && ending.exited) << ending.standardError;
        EXPECT_EQ(ending.exitCode, 0) << ending.standardError;

        const std::string loaded = loadedLibraries(dir / "trace");
        ASSERT_NE(loaded.find("libc.so.6"), std::string::npos) << "no loader trace:\n" << loaded;
        auto opened = [&](const char* soname) { return loaded.find(soname) != std::string::npos; };
        if (c.sndfile) {
            EXPECT_EQ(opened("libsndfile.so.1"), *c.sndfile) << loaded;
        }
        EXPECT_EQ(opened("libSDL2"), c.sdl) << loaded;
        if (c.pulse) {
            EXPECT_EQ(opened("libpulse.so.0"), *c.pulse) << loaded;
        }
    }
}

}  // namespace
}  // namespace rumo::e2e
