// The offline renderer: what it writes, in which format, and how it fails.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/sim/sim_render.h"
#include "scripted_tones.h"

namespace rumo {
namespace {

using platform::SimRender;
using platform::SoundFileError;

constexpr std::uint32_t kClock = platform::kTimerClockHz2457600;

class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rumo-render-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

TEST(SimRender, WritesTheSynthesizedSamplesAsWavAndFlac) {
    struct Case {
        const char* name;
        int majorFormat;
    };
    const Case cases[] = {{"melody.wav", SF_FORMAT_WAV}, {"melody.FLAC", SF_FORMAT_FLAC}};
    const auto steps = test::scaleMelody(kClock);
    const std::uint64_t lastTick = steps.back().tick + 20;
    const platform::SynthConfig config{SimRender::kSampleRateHz, kClock, 0};
    // The file ends after the last tick's edge has settled, faded out.
    const std::size_t frames = platform::SquareSynth(config).tickStartFrame(lastTick) +
                               platform::SquareSynth::kStepTaps +
                               platform::SquareSynth::kFadeFrames;
    const auto expected = test::renderSteps(
        steps, config, frames, [] { return std::size_t{4096}; }, lastTick - 1);
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        {
            SimRender render(path, kClock);
            test::driveTicks(steps, kClock, lastTick, render);
            render.finish(lastTick);
        }
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << c.name;
        EXPECT_EQ(info.format, c.majorFormat | SF_FORMAT_PCM_16) << c.name;
        EXPECT_EQ(info.samplerate, 48000) << c.name;
        EXPECT_EQ(info.channels, 1) << c.name;
        std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames));
        sf_read_short(file, samples.data(), info.frames);
        sf_close(file);
        EXPECT_TRUE(samples == expected) << c.name << ": " << samples.size() << " frames";
    }
}

TEST(SimRender, ReportsFilesItCannotWrite) {
    TempDir dir;
    std::filesystem::create_symlink("/dev/full", dir.file("full.wav"));
    const std::string cases[] = {
        dir.file("missing/dir/out.wav"), dir.file("out.mp3"), dir.file("noextension"),
        dir.file("full.wav"),  // every write fails: no space left
    };
    const auto steps = test::scaleMelody(kClock);
    for (const std::string& path : cases) {
        try {
            SimRender render(path, kClock);
            test::driveTicks(steps, kClock, steps.back().tick, render);
            render.finish(steps.back().tick);
            ADD_FAILURE() << path << ": no error";
        } catch (const SoundFileError& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace rumo
