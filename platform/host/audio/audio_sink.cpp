#include "platform/host/audio/audio_sink.h"

#include <cstdlib>
#include <cstring>

#include "platform/host/audio/pulse_audio.h"
#include "platform/host/libraries/alsa_library.h"
#include "platform/host/libraries/sdl2_library.h"

namespace rumo::platform {

namespace {

// ALSA's error handler writes to stderr, even for a device that a driver only probes (SDL2
// tries ALSA where no sound server answers); what matters the program says itself.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void quietenAlsa() {
    static const bool done = [] {
        const AlsaLibrary& alsa = alsaLibrary();
        if (alsa.ready) alsa.setErrorHandler(&quietAlsa);
        return true;
    }();
    (void)done;
}

// Whether SDL2 may reach for ALSA: by default it tries its drivers in turn.
bool sdlMayUseAlsa() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || std::strstr(driver, "alsa") != nullptr;
}

void quietLog(void*, int, SDL_LogPriority, const char*) {}

void pullFrames(void* userdata, Uint8* stream, int bytes) {
    // SDL allocates the stream buffer itself, suitably aligned for its sample format.
    auto* frames = reinterpret_cast<std::int16_t*>(stream);
    static_cast<AudioSource*>(userdata)->renderAudio(
        std::span(frames, static_cast<std::size_t>(bytes) / sizeof(std::int16_t)));
}

}  // namespace

SdlAudioSink::~SdlAudioSink() {
    stop();
}

bool SdlAudioSink::start(AudioSource& source, std::uint32_t sampleRateHz,
                         std::uint32_t bufferFrames) {
    const Sdl2Library& api = sdl2Library();
    if (!api.ready) return false;
    // The terminal's own handlers deal with SIGINT and SIGTERM; SDL must not take them.
    api.setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Nothing of SDL's or its drivers' may reach the terminal while the screen is in use.
    api.logSetOutputFunction(&quietLog, nullptr);
    if (sdlMayUseAlsa()) {
        quietenAlsa();
        quietenPulseAudioLog();
    }
    if (api.initSubSystem(SDL_INIT_AUDIO) != 0) return false;
    initialised_ = true;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(sampleRateHz);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = static_cast<Uint16>(bufferFrames);
    wanted.callback = &pullFrames;
    wanted.userdata = &source;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to the device's own format, so the frames keep the
    // rate the tick schedule is computed for.
    device_ = api.openAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
        stop();
        return false;
    }
    api.pauseAudioDevice(device_, 0);
    return true;
}

bool SdlAudioSink::lost() {
    return device_ != 0 && sdl2Library().getAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

void SdlAudioSink::stop() {
    if (device_ != 0) {
        sdl2Library().closeAudioDevice(device_);
        device_ = 0;
    }
    if (initialised_) {
        sdl2Library().quitSubSystem(SDL_INIT_AUDIO);
        initialised_ = false;
    }
}

HostAudioSink::~HostAudioSink() {
    stop();
}

bool HostAudioSink::start(AudioSource& source, std::uint32_t sampleRateHz,
                          std::uint32_t bufferFrames) {
    stop();
    output_ = AudioOutput::None;
    if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
        auto pulse = std::make_unique<PulseAudioSink>();
        if (pulse->start(source, sampleRateHz, bufferFrames)) {
            open_ = std::move(pulse);
            output_ = AudioOutput::PulseAudio;
            return true;
        }
        // SDL2 would reach the same silent server, with no bound of its own.
        if (pulse->timedOut()) return false;
    }
    if (!openSdl(source, sampleRateHz, bufferFrames)) return false;
    output_ = AudioOutput::Sdl;
    return true;
}

bool HostAudioSink::openSdl(AudioSource& source, std::uint32_t sampleRateHz,
                            std::uint32_t bufferFrames) {
    // SDL2's own pulseaudio driver waits without bound for a server that does not answer.
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver != nullptr && std::strcmp(driver, "pulseaudio") == 0 &&
        PulseAudioSink::serverDoesNotAnswer()) {
        return false;
    }
    auto sdlSink = std::make_unique<SdlAudioSink>();
    if (!sdlSink->start(source, sampleRateHz, bufferFrames)) return false;
    open_ = std::move(sdlSink);
    return true;
}

bool HostAudioSink::lost() {
    // An output that was opened and is not open now (a reopen that failed) is lost too.
    return output_ != AudioOutput::None && (!open_ || open_->lost());
}

void HostAudioSink::stop() {
    if (open_) open_->stop();
    open_.reset();
}

bool HostAudioSink::drains() const {
    return open_ && open_->drains();
}

void HostAudioSink::drain() {
    if (open_) open_->drain();
}

bool HostAudioSink::reopen(AudioSource& source, std::uint32_t sampleRateHz,
                           std::uint32_t bufferFrames) {
    const AudioOutput lostOutput = output_;
    if (lostOutput == AudioOutput::None) return false;
    stop();
    if (lostOutput == AudioOutput::Sdl) return openSdl(source, sampleRateHz, bufferFrames);
    auto pulse = std::make_unique<PulseAudioSink>();
    if (!pulse->start(source, sampleRateHz, bufferFrames)) return false;
    open_ = std::move(pulse);
    return true;
}

}  // namespace rumo::platform
