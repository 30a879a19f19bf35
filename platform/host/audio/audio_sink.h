#pragma once
// The host's audio output as the beeper's clock: a sink pulls frames from a source on its
// own thread, and every frame it pulls advances the program's time.

#include <cstdint>
#include <memory>
#include <span>

namespace rumo::platform {

// Called on the sink's audio thread: must not allocate, log or block.
class AudioSource {
  public:
    virtual ~AudioSource() = default;
    virtual void renderAudio(std::span<std::int16_t> frames) = 0;
};

class AudioSink {
  public:
    virtual ~AudioSink() = default;
    // Opens the output for 16-bit mono frames and starts pulling from the source.
    // False when no device opens.
    virtual bool start(AudioSource& source, std::uint32_t sampleRateHz,
                       std::uint32_t bufferFrames) = 0;
    // True once an opened device has gone away.
    virtual bool lost() = 0;
    // Closes the output; the source is not called again once it returns.
    virtual void stop() = 0;
    // Whether drain() plays out what the output holds. One that cannot has to be fed silence
    // after the sound's end for as long as it may keep frames queued, before it closes.
    virtual bool drains() const { return false; }
    // Stops pulling and returns once every frame handed over has been played (bounded in
    // time), so that a close right after it cuts nothing off.
    virtual void drain() {}
    // Opens the output again after it went away (the sound server restarted); false while it
    // is still not there. From a thread of the caller's, never the audio thread.
    virtual bool reopen(AudioSource& source, std::uint32_t sampleRateHz,
                        std::uint32_t bufferFrames) {
        stop();
        return start(source, sampleRateHz, bufferFrames);
    }
};

// SDL2's audio output (its driver chosen by SDL_AUDIODRIVER as usual). The library is loaded
// when the output first opens, so runs without live sound never map it.
class SdlAudioSink : public AudioSink {
  public:
    SdlAudioSink() = default;
    ~SdlAudioSink() override;
    SdlAudioSink(const SdlAudioSink&) = delete;
    SdlAudioSink& operator=(const SdlAudioSink&) = delete;

    bool start(AudioSource& source, std::uint32_t sampleRateHz,
               std::uint32_t bufferFrames) override;
    bool lost() override;
    void stop() override;

  private:
    std::uint32_t device_ = 0;
    bool initialised_ = false;
};

// Which output a live play uses.
enum class AudioOutput {
    None,        // nothing opened
    PulseAudio,  // the sound server directly
    Sdl,         // SDL2's drivers
};

// The live output: a PulseAudio server directly when one answers and SDL_AUDIODRIVER does not
// ask for a driver of SDL's, since that path wakes once a buffer where SDL's driver wakes
// several times; SDL2 for everything else (ALSA, PipeWire, its disk and dummy drivers).
class HostAudioSink : public AudioSink {
  public:
    HostAudioSink() = default;
    ~HostAudioSink() override;
    HostAudioSink(const HostAudioSink&) = delete;
    HostAudioSink& operator=(const HostAudioSink&) = delete;

    bool start(AudioSource& source, std::uint32_t sampleRateHz,
               std::uint32_t bufferFrames) override;
    bool lost() override;
    void stop() override;
    bool drains() const override;
    void drain() override;
    // The output that went away, and only that one: a sound server that comes back is
    // reached as before, and no other driver is tried behind its back.
    bool reopen(AudioSource& source, std::uint32_t sampleRateHz,
                std::uint32_t bufferFrames) override;

    // The output the last start() opened; kept after stop().
    AudioOutput output() const { return output_; }

  private:
    bool openSdl(AudioSource& source, std::uint32_t sampleRateHz, std::uint32_t bufferFrames);

    std::unique_ptr<AudioSink> open_;
    AudioOutput output_ = AudioOutput::None;
};

}  // namespace rumo::platform
