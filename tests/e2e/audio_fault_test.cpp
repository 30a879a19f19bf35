// The sound server goes away while the program plays through it: the music keeps its pace on
// the silent clock, the program says so once when it ends, and nothing hangs.

#include <algorithm>
#include <csignal>
#include <cstring>
#include <optional>

#include "e2e_support.h"

namespace rumo::e2e {
namespace {

// The sound client libraries share their own buffers between their threads in ways a thread
// sanitizer cannot see through; SDL2's pulseaudio driver leaves a block of libpulse's behind
// after a server that stopped, and SDL2 blocks of its own after an open that failed (a server
// gone, asked again); the program's own code is still checked.
void ignoreSanitizerReportsInsideSoundLibraries(Launch& launch, const fs::path& directory) {
    writeFile(directory / "tsan.supp", "race:libpulsecommon\nrace:libpulse.so\nrace:libSDL2\n");
    launch.environment.push_back("TSAN_OPTIONS=suppressions=" + (directory / "tsan.supp").string());
    writeFile(directory / "lsan.supp", "leak:libpulse.so\nleak:libSDL2\n");
    launch.environment.push_back("LSAN_OPTIONS=suppressions=" + (directory / "lsan.supp").string());
}

// Which tenths of a second of a recording are loud: '#' loud, '.' quiet.
std::string loudness(const std::string& raw) {
    constexpr std::size_t kWindow = 4800;
    std::string pattern;
    const std::size_t samples = raw.size() / 2;
    for (std::size_t start = 0; start + kWindow <= samples; start += kWindow) {
        bool loud = false;
        for (std::size_t i = start; i < start + kWindow && !loud; ++i) {
            std::int16_t value = 0;
            std::memcpy(&value, raw.data() + 2 * i, 2);
            loud = std::abs(int{value}) > 1000;
        }
        pattern += loud ? '#' : '.';
    }
    return pattern;
}

// Both outputs that reach a PulseAudio server: the program's own client, chosen when no driver
// is asked of SDL, and SDL2's driver when SDL_AUDIODRIVER asks for it.
struct LiveOutput {
    const char* name;
    const char* driverSetting;  // nullptr: SDL_AUDIODRIVER unset
};
constexpr LiveOutput kLiveOutputs[] = {
    {"PulseAudio directly", nullptr},
    {"SDL2's pulseaudio driver", "SDL_AUDIODRIVER=pulseaudio"},
};

TEST(AudioFault, ServerVanishingMidPlayKeepsThePaceInSilence) {
    if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
    if (!haveCommand("pulseaudio") || !haveCommand("pactl")) {
        GTEST_SKIP() << "pulseaudio and pactl are not installed";
    }
    unsetenv("SDL_AUDIODRIVER");
    for (const LiveOutput& c : kLiveOutputs) {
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
        ignoreSanitizerReportsInsideSoundLibraries(launch, dir.path());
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

TEST(AudioFault, ServerStoppedMidPlayIsUsedAgainWhenItContinues) {
    if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
    if (!haveCommand("pulseaudio") || !haveCommand("pactl") || !haveCommand("parec")) {
        GTEST_SKIP() << "pulseaudio, pactl and parec are not installed";
    }
    unsetenv("SDL_AUDIODRIVER");
    for (const LiveOutput& c : kLiveOutputs) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        PrivateSoundServer server(dir / "runtime");
        if (!server.ready()) GTEST_SKIP() << "the private PulseAudio daemon did not start";
        ASSERT_TRUE(server.startRecording(dir / "played.raw"));

        // Sixteen quarter notes at tempo 120: eight seconds of music, stopped for three in
        // the middle.
        Launch launch;
        launch.arguments = {"--play", "T120L4O4CDEFGAB>CC<BAGFEDC"};
        launch.directory = dir.path();
        launch.environment = server.clientEnvironment();
        if (c.driverSetting != nullptr) launch.environment.push_back(c.driverSetting);
        ignoreSanitizerReportsInsideSoundLibraries(launch, dir.path());
        Child child(launch);
        std::this_thread::sleep_for(3500ms);
        ASSERT_TRUE(child.running()) << "the play ended before the server stopped";
        server.suspend();
        std::this_thread::sleep_for(3000ms);
        server.resume();
        const Ending ending = child.wait(30000ms);
        std::this_thread::sleep_for(300ms);
        const std::string played = loudness(readFile(dir / "played.raw"));
        server.killDaemon();

        EXPECT_TRUE(ending.finished) << "hung after the server stopped";
        EXPECT_EQ(ending.exitCode, 0) << ending.standardError;
        // The server records nothing while it is stopped. Before the stop at most two
        // seconds of music were heard (the null sink holds back the first pulls about as
        // long); the rest is heard only if the device was used again.
        const auto loudTenths = std::count(played.begin(), played.end(), '#');
        EXPECT_GE(loudTenths, 30) << "silent after the server continued: " << played;
    }
}

TEST(AudioFault, ServerRestartedMidPlayIsHeardAgain) {
    if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
    if (!haveCommand("pulseaudio") || !haveCommand("pactl") || !haveCommand("parec")) {
        GTEST_SKIP() << "pulseaudio, pactl and parec are not installed";
    }
    unsetenv("SDL_AUDIODRIVER");
    for (const LiveOutput& c : kLiveOutputs) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        const fs::path runtime = dir / "runtime";
        std::optional<PrivateSoundServer> server(std::in_place, runtime);
        if (!server->ready()) GTEST_SKIP() << "the private PulseAudio daemon did not start";

        // Twenty quarter notes at tempo 120: ten seconds of music. The server is killed after
        // two and a half, and a new one starts on the same socket at once, as when a desktop
        // restarts its sound server.
        Launch launch;
        launch.arguments = {"--play", "T120L4O4CDEFGAB>CC<BAGFEDCCDEF"};
        launch.directory = dir.path();
        launch.environment = server->clientEnvironment();
        if (c.driverSetting != nullptr) launch.environment.push_back(c.driverSetting);
        ignoreSanitizerReportsInsideSoundLibraries(launch, dir.path());
        Child child(launch);
        std::this_thread::sleep_for(2500ms);
        ASSERT_TRUE(child.running()) << "the play ended before the server went away";
        server.reset();
        // A killed daemon whose parent does not reap it still answers kill(pid, 0), and the
        // new one would take it for itself running: its pid file goes.
        fs::remove(runtime / "pulse" / "pid");
        server.emplace(runtime);
        ASSERT_TRUE(server->ready()) << "the second daemon did not start";
        ASSERT_TRUE(server->startRecording(dir / "played.raw"));
        const Ending ending = child.wait(30000ms);
        std::this_thread::sleep_for(300ms);
        const std::string played = loudness(readFile(dir / "played.raw"));
        server.reset();

        EXPECT_TRUE(ending.finished) << "hung after the server restarted";
        EXPECT_EQ(ending.exitCode, 0) << ending.standardError;
        // The new server heard the rest of the music: about seven seconds, less the time its
        // null sink holds back a new stream's first pulls.
        const auto loudTenths = std::count(played.begin(), played.end(), '#');
        EXPECT_GE(loudTenths, 30) << "silent on the new server: " << played;
    }
}

TEST(AudioFault, ServerThatDoesNotAnswerTheOpenIsGivenUpSoon) {
    if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
    if (!haveCommand("pulseaudio") || !haveCommand("pactl")) {
        GTEST_SKIP() << "pulseaudio and pactl are not installed";
    }
    unsetenv("SDL_AUDIODRIVER");
    for (const LiveOutput& output : kLiveOutputs) {
        SCOPED_TRACE(output.name);
        const char* const driverSetting = output.driverSetting;
        ScratchDirectory dir;
        PrivateSoundServer server(dir / "runtime");
        if (!server.ready()) GTEST_SKIP() << "the private PulseAudio daemon did not start";
        server.suspend();
        Launch launch;
        launch.arguments = {"--play", "T240L8O4CD"};
        launch.directory = dir.path();
        launch.environment = server.clientEnvironment();
        if (driverSetting != nullptr) launch.environment.push_back(driverSetting);
        ignoreSanitizerReportsInsideSoundLibraries(launch, dir.path());
        const Ending ending = runToEnd(launch, 20000ms);
        server.resume();
        server.killDaemon();

        EXPECT_TRUE(ending.finished) << "hung on the stopped server";
        EXPECT_EQ(ending.exitCode, 0);
        // The library's own limit is a minute and a half; the program's is a few seconds.
        EXPECT_LT(ending.elapsed, 6000ms);
        const std::string notice = "rumo: the audio device could not be opened or went away";
        const std::size_t first = ending.standardError.find(notice);
        ASSERT_NE(first, std::string::npos) << ending.standardError;
        EXPECT_EQ(ending.standardError.find(notice, first + 1), std::string::npos)
            << ending.standardError;
    }
}

TEST(AudioFault, NoDeviceAnywhereLeavesOnlyTheProgramsOwnLine) {
    if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
    // As on a build machine: no sound server and no sound card, with the libraries provoked
    // to complain (no home directory, no configuration). Each output the program may try.
    const char* const driverSettings[] = {"NO_DRIVER_ASKED=1", "SDL_AUDIODRIVER=alsa",
                                          "SDL_AUDIODRIVER=pulseaudio"};
    unsetenv("SDL_AUDIODRIVER");
    for (const char* driverSetting : driverSettings) {
        SCOPED_TRACE(driverSetting);
        ScratchDirectory dir;
        Launch launch;
        launch.arguments = {"--play", "T255L64C"};
        launch.directory = dir.path();
        launch.environment = {"HOME=", "XDG_RUNTIME_DIR=" + (dir / "none").string(),
                              "PULSE_SERVER=unix:" + (dir / "none" / "native").string(),
                              "ALSA_CONFIG_PATH=" + (dir / "none.conf").string(), driverSetting};
        ignoreSanitizerReportsInsideSoundLibraries(launch, dir.path());
        const Ending ending = runToEnd(launch, 20000ms);
        EXPECT_EQ(ending.exitCode, 0);
        EXPECT_EQ(ending.standardError,
                  "rumo: the audio device could not be opened or went away; the music kept its "
                  "pace in silence\n");
    }
}

}  // namespace
}  // namespace rumo::e2e
