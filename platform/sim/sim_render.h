#pragma once
// The simulated machine's beeper rendered to a sound file: a BeeperListener that streams
// the band-limited square wave into a WAV or FLAC file (chosen by the file's extension)
// as the beeper's state changes, with a fixed buffer, so hours of sound need no more
// memory than a second.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/common/tone_core.h"
#include "platform/sound/square_synth.h"

namespace rumo::platform {

// A sound file that cannot be created or written; what() names the file and the reason.
class SoundFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SimRender : public BeeperListener {
  public:
    static constexpr std::uint32_t kSampleRateHz = 48000;

    // Creates the file (".wav": 16-bit PCM WAV, ".flac": 16-bit FLAC, 48 kHz mono).
    // Throws SoundFileError when it cannot.
    // volume: the wave's level, 0 to 1 of the synthesizer's full amplitude.
    SimRender(const std::string& path, std::uint32_t timerClockHz, double volume = 1.0);
    ~SimRender() override;
    SimRender(const SimRender&) = delete;
    SimRender& operator=(const SimRender&) = delete;

    void onBeeperState(std::uint64_t tick, BeeperState state) override;
    // Renders up to the start of the tick and the last edge's tail, fades out, then closes
    // the file.
    // Throws SoundFileError if any write failed.
    void finish(std::uint64_t tick);

    std::uint64_t framesWritten() const { return synth_.renderedFrames() - buffered_; }

  private:
    struct FileCloser {
        void operator()(void* file) const;
    };

    void renderTo(std::uint64_t frame);
    void writeBuffered();

    std::string path_;
    SquareSynth synth_;
    std::unique_ptr<void, FileCloser> file_;
    std::string writeError_;
    // Samples are gathered here and written a full buffer at a time: beeper changes come
    // every few milliseconds of sound, far more often than the file wants writes.
    std::array<std::int16_t, 32768> buffer_{};
    std::size_t buffered_ = 0;
};

}  // namespace rumo::platform
