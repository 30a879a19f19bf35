#include "platform/host/host_audio.h"

#include <SDL.h>

namespace rumo::platform {

namespace {

void pullFrames(void* userdata, Uint8* stream, int bytes) {
    // SDL allocates the stream buffer itself, suitably aligned for its sample format.
    auto* frames = reinterpret_cast<std::int16_t*>(stream);
    static_cast<AudioSource*>(userdata)->renderAudio(
        std::span(frames, static_cast<std::size_t>(bytes) / sizeof(std::int16_t)));
}

}  // namespace

SdlAudioSink::~SdlAudioSink() { stop(); }

bool SdlAudioSink::start(AudioSource& source, std::uint32_t sampleRateHz,
                         std::uint32_t bufferFrames) {
    // The terminal's own handlers deal with SIGINT and SIGTERM; SDL must not take them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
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
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
        stop();
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

bool SdlAudioSink::lost() {
    return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

void SdlAudioSink::stop() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (initialised_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        initialised_ = false;
    }
}

}  // namespace rumo::platform
