// A fixed melody (sixteenths through one octave) with the program's command-line shape:
//   sound_live_melody [--render FILE] --play STRING
// plays it on the audio device, or renders it to FILE. STRING is accepted and ignored.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/audio/host_tone.h"
#include "platform/sim/sim_render.h"
#include "scripted_tones.h"

int main(int argc, char** argv) {
    using namespace rumo;
    std::string renderFile;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--render") == 0) renderFile = argv[i + 1];
    }
    constexpr std::uint32_t clock = platform::kTimerClockHz2457600;
    const auto steps = test::scaleMelody(clock);
    // Some silence after the last note, as the program's end leaves it.
    const std::uint64_t lastTick = steps.back().tick + 120;
    if (!renderFile.empty()) {
        try {
            platform::SimRender render(renderFile, clock);
            test::driveTicks(steps, clock, lastTick, render);
            render.finish(lastTick);
        } catch (const platform::SoundFileError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
        return 0;
    }
    platform::HostTone tone(clock, platform::HostSoundMode::Device);
    test::ScriptedTones<platform::HostTone> handler(tone, steps);
    tone.setTickHandler(&handler);
    tone.start();
    // Ticks keep coming until the device has played the lead-out too.
    while (tone.tickNumber() < lastTick + 300) tone.waitForNextTick();
    tone.stop();
    if (tone.fellBackToSilentClock()) {
        std::fprintf(stderr, "no audio device: played silently\n");
        return 2;
    }
    return 0;
}
