// The offline renderer: what it writes, in which format, and how it fails.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

struct ReadBack {
    bool opened = false;
    int format = 0;
    int samplerate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
};

ReadBack readBack(const std::string& path) {
    ReadBack result;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return result;
    result.opened = true;
    result.format = info.format;
    result.samplerate = info.samplerate;
    result.channels = info.channels;
    // Read to the end rather than trust the header's count: a wrong count is a fault too.
    std::int16_t chunk[4096];
    for (sf_count_t n; (n = sf_read_short(file, chunk, 4096)) > 0;) {
        result.samples.insert(result.samples.end(), chunk, chunk + n);
    }
    sf_close(file);
    return result;
}

double rms(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (std::int16_t s : samples) sum += static_cast<double>(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// The melody rendered through SimRender into the file, and the samples it must hold.
class MelodyRender : public ::testing::Test {
  protected:
    std::vector<std::int16_t> render(const std::string& path,
                                     std::uint64_t wavSizeLimit = SimRender::kWavSizeLimit) {
        SimRender render(path, kClock, 1.0, wavSizeLimit);
        test::driveTicks(steps_, kClock, lastTick_, render);
        render.finish(lastTick_);
        return expected_;
    }

    const std::vector<test::ToneStep> steps_ = test::scaleMelody(kClock);
    const std::uint64_t lastTick_ = steps_.back().tick + 20;
    const platform::SynthConfig config_{SimRender::kSampleRateHz, kClock, 0};
    // The file ends after the last tick's edge has settled, faded out.
    const std::vector<std::int16_t> expected_ = test::renderSteps(
        steps_, config_,
        platform::SquareSynth(config_).tickStartFrame(lastTick_) +
            platform::SquareSynth::kStepTaps + platform::SquareSynth::kFadeFrames,
        [] { return std::size_t{4096}; }, lastTick_ - 1);
    TempDir dir_;
};

TEST_F(MelodyRender, LosslessFormatsHoldTheSynthesizedSamples) {
    struct Case {
        const char* name;
        int format;
    };
    // clang-format off
    const Case cases[] = {
        {"melody.wav",  SF_FORMAT_WAV  | SF_FORMAT_PCM_16},
        {"melody.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"melody.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"melody.aif",  SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"melody.au",   SF_FORMAT_AU   | SF_FORMAT_PCM_16},
        {"melody.caf",  SF_FORMAT_CAF  | SF_FORMAT_PCM_16},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = render(dir_.file(c.name));
        const ReadBack file = readBack(dir_.file(c.name));
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.format, c.format);
        EXPECT_EQ(file.samplerate, 48000);
        EXPECT_EQ(file.channels, 1);
        EXPECT_TRUE(file.samples == expected) << file.samples.size() << " frames";
    }
}

TEST_F(MelodyRender, LossyFormatsKeepTheLengthAndTheLevel) {
    struct Case {
        const char* name;
        int format;
        // How many frames the codec may add or drop at the ends.
        std::size_t padding;
    };
    // clang-format off
    const Case cases[] = {
        {"melody.ogg",  SF_FORMAT_OGG  | SF_FORMAT_VORBIS,          2048},
        {"melody.opus", SF_FORMAT_OGG  | SF_FORMAT_OPUS,            960},
        {"melody.mp3",  SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,  2304},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = render(dir_.file(c.name));
        const ReadBack file = readBack(dir_.file(c.name));
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.format, c.format);
        EXPECT_EQ(file.samplerate, 48000);
        EXPECT_NEAR(static_cast<double>(file.samples.size()), static_cast<double>(expected.size()),
                    static_cast<double>(c.padding));
        // Within half a decibel of the square wave's level (they come within 0.05 dB).
        EXPECT_NEAR(20 * std::log10(rms(file.samples) / rms(expected)), 0.0, 0.5);
    }
}

TEST_F(MelodyRender, WavPastItsSizeLimitBecomesRf64WithTheSameSamples) {
    // The limit brought down so that a short render crosses it; the real one is 4 GiB.
    const std::string small = dir_.file("small.wav");
    const std::string large = dir_.file("large.wav");
    const auto expected = render(small);
    const auto bytes = std::filesystem::file_size(small);
    render(large, bytes - 1);
    EXPECT_EQ(std::filesystem::file_size(large), bytes + 36);
    const ReadBack file = readBack(large);
    ASSERT_TRUE(file.opened);
    EXPECT_EQ(file.format, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    EXPECT_TRUE(file.samples == expected) << file.samples.size() << " frames";
    // Exactly at the limit the file stays a WAV.
    render(large, bytes);
    EXPECT_EQ(readBack(large).format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

TEST(SimRender, ReportsFilesItCannotWrite) {
    TempDir dir;
    std::filesystem::create_symlink("/dev/full", dir.file("full.wav"));
    std::filesystem::create_symlink("/dev/full", dir.file("full.flac"));
    using Kind = SoundFileError::Kind;
    struct Case {
        std::string path;
        Kind kind;
        const char* reason;
    };
    // clang-format off
    const Case cases[] = {
        {dir.file("missing/dir/out.wav"), Kind::Create, "No such file or directory"},
        {dir.file("out.mp9"),             Kind::Name,   ".wav, .flac, .ogg, .opus, .mp3, .aiff, .aif, .au, .caf, .mid"},
        {dir.file("noextension"),         Kind::Name,   ".wav, .flac"},
        {dir.file("full.wav"),            Kind::Write,  "No space left on device"},
        {dir.file("full.flac"),           Kind::Write,  "No space left on device"},
    };
    // clang-format on
    const auto steps = test::scaleMelody(kClock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            SimRender render(c.path, kClock);
            test::driveTicks(steps, kClock, steps.back().tick, render);
            render.finish(steps.back().tick);
            ADD_FAILURE() << "no error";
        } catch (const SoundFileError& error) {
            const std::string what = error.what();
            EXPECT_TRUE(what.starts_with("cannot write '" + c.path + "': ")) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
            EXPECT_EQ(error.kind(), c.kind) << what;
        }
    }
}

TEST(SimRender, ARenderLeftUnfinishedEndsItsThreads) {
    // The program ended by an exception, say: the render is dropped with samples still on
    // their way to the synthesizer and the writer, and must not hang.
    TempDir dir;
    std::vector<test::ToneStep> steps;
    for (std::uint64_t tick = 1; tick < 20'000; tick += 5) {
        steps.push_back({tick, true, static_cast<std::uint16_t>(tick % 10 == 1 ? 311 : 523)});
    }
    {
        SimRender render(dir.file("left.wav"), kClock);
        test::driveTicks(steps, kClock, steps.back().tick, render);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("left.wav")));
}

TEST(SimRender, LongRenderHoldsEverySampleAcrossTheWritersBuffers) {
    // About 17 s of notes: several of the writer's buffers, the last one partly filled, so
    // every hand-over between the synthesizer and the writer thread is in the file.
    std::vector<test::ToneStep> steps;
    for (std::uint64_t tick = 1; tick < 10'000; tick += 37) {
        const auto divisor = static_cast<std::uint16_t>(kClock / (300 + tick % 1700));
        steps.push_back({tick, true, divisor});
        steps.push_back({tick + 30, tick % 3 != 0, divisor});
    }
    const std::uint64_t lastTick = steps.back().tick + 20;
    const platform::SynthConfig config{SimRender::kSampleRateHz, kClock, 0};
    const std::uint64_t frames = platform::SquareSynth(config).tickStartFrame(lastTick) +
                                 platform::SquareSynth::kStepTaps +
                                 platform::SquareSynth::kFadeFrames;
    const auto expected = test::renderSteps(
        steps, config, frames, [] { return std::size_t{4096}; }, lastTick - 1);
    ASSERT_GT(expected.size(), 3u * 262144u);
    TempDir dir;
    for (const char* name : {"long.wav", "long.flac"}) {
        SCOPED_TRACE(name);
        {
            SimRender render(dir.file(name), kClock);
            test::driveTicks(steps, kClock, lastTick, render);
            render.finish(lastTick);
        }
        const ReadBack file = readBack(dir.file(name));
        ASSERT_TRUE(file.opened);
        EXPECT_TRUE(file.samples == expected) << file.samples.size() << " frames";
    }
}

}  // namespace
}  // namespace rumo
