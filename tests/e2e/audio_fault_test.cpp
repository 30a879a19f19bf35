// The sound server goes away while the program plays through it: the music keeps its pace on
// the silent clock, the program says so once when it ends, and nothing hangs.

#include <csignal>

#include "e2e_support.h"

namespace rumo::e2e {
namespace {

TEST(AudioFault, ServerVanishingMidPlayKeepsThePaceInSilence) {
    if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
    if (!haveCommand("pulseaudio") || !haveCommand("pactl")) {
        GTEST_SKIP() << "pulseaudio and pactl are not installed";
    }
    // Both outputs that reach a PulseAudio server: the program's own client, and SDL2's
    // driver when SDL_AUDIODRIVER asks for it.
    struct Case {
        const char* name;
        const char* driverSetting;
    };
    const Case cases[] = {
        {"PulseAudio directly", nullptr},
        {"SDL2's pulseaudio driver", "SDL_AUDIODRIVER=pulseaudio"},
    };
    // The program's own client is chosen only when no driver is asked of SDL.
    unsetenv("SDL_AUDIODRIVER");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        PrivateSoundServer server(dir / "runtime");
        if (!server.ready()) GTEST_SKIP() << "the private PulseAudio daemon did not start";

        // Eight quarter notes at tempo 120: four seconds of music.
        Launch launch;
        launch.arguments = {"--play", "T120L4O4CDEFGAB>C"};
        launch.directory = dir.path();
        launch.environment = server.clientEnvironment();
        if (c.driverSetting != nullptr) launch.environment.push_back(c.driverSetting);
        // The sound client libraries share their own buffers between their threads in ways a
        // thread sanitizer cannot see through; the program's own code is still checked.
        writeFile(dir / "tsan.supp", "race:libpulsecommon\nrace:libpulse.so\nrace:libSDL2\n");
        launch.environment.push_back("TSAN_OPTIONS=suppressions=" + (dir / "tsan.supp").string());
        traceLoading(launch, dir / "trace");
        Child child(launch);
        std::this_thread::sleep_for(1000ms);
        ASSERT_TRUE(child.running()) << "the play ended before the server went away";
        server.killDaemon();
        const Ending ending = child.wait(30000ms);

        EXPECT_TRUE(ending.finished) << "hung after the server went away";
        EXPECT_TRUE(ending.exited) << "ended by signal " << ending.signal;
        EXPECT_EQ(ending.exitCode, 0);
        // The silent clock cannot run ahead of real time: the rest of the music took its time.
        EXPECT_GE(ending.elapsed, 3500ms);
        const std::string notice = "rumo: the audio device could not be opened or went away";
        const std::size_t first = ending.standardError.find(notice);
        ASSERT_NE(first, std::string::npos) << ending.standardError;
        EXPECT_EQ(ending.standardError.find(notice, first + 1), std::string::npos)
            << "said more than once:\n"
            << ending.standardError;
        // The output under test is the one that played.
        EXPECT_EQ(loadedLibraries(dir / "trace").find("libSDL2") != std::string::npos,
                  c.driverSetting != nullptr);
    }
}

}  // namespace
}  // namespace rumo::e2e
