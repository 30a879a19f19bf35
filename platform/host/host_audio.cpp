/*
 * Plays the frames that an AudioSource renders on a sound output of the host. HostAudioSink tries
 * PulseAudio first and SDL second, keeps the one that started in open_ and hands lost, stop and
 * discardQueued on to it. SDL pulls its data: once the device runs, it calls pullFrames, which
 * lets the source fill SDL's own buffer. The source must therefore live until stop has returned.
 */
#include "platform/host/host_audio.h"

#include <SDL.h>

#include <cstdlib>

#include "platform/common/shared_library.h"
#include "platform/host/pulse_audio.h"

namespace rumo::platform {

namespace {

// SDL2 is loaded by the first live play that reaches it; the header still gives the
// functions their types.
struct Sdl {
    SharedLibrary library{"libSDL2-2.0.so.0"};
    decltype(&::SDL_SetHint) setHint = nullptr;
    decltype(&::SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&::SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&::SDL_OpenAudioDevice) openAudioDevice = nullptr;
    decltype(&::SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
    decltype(&::SDL_GetAudioDeviceStatus) getAudioDeviceStatus = nullptr;
    decltype(&::SDL_CloseAudioDevice) closeAudioDevice = nullptr;
    // Initialisers run in the order of declaration, so this one has to stay behind the library and
    // the pointers. The chain ends at the first function that is missing and leaves the later
    // pointers null, so nothing may be called through them unless ready is true.
    bool ready = library.resolve(setHint, "SDL_SetHint") &&
                 library.resolve(initSubSystem, "SDL_InitSubSystem") &&
                 library.resolve(quitSubSystem, "SDL_QuitSubSystem") &&
                 library.resolve(openAudioDevice, "SDL_OpenAudioDevice") &&
                 library.resolve(pauseAudioDevice, "SDL_PauseAudioDevice") &&
                 library.resolve(getAudioDeviceStatus, "SDL_GetAudioDeviceStatus") &&
                 library.resolve(closeAudioDevice, "SDL_CloseAudioDevice");
};

const Sdl& sdl() {
    // Loaded once for the whole process; a load that failed is not tried again.
    static const Sdl api;
    return api;
}

void pullFrames(void* userdata, Uint8* stream, int bytes) {
    // SDL allocates the stream buffer itself, suitably aligned for its sample format.
    auto* frames = reinterpret_cast<std::int16_t*>(stream);
    // SDL gives the length in bytes, the span counts 16-bit samples: 1024 bytes are 512 samples,
    // and as many frames, since the device is mono.
    static_cast<AudioSource*>(userdata)->renderAudio(
        std::span(frames, static_cast<std::size_t>(bytes) / sizeof(std::int16_t)));
}

}  // namespace

SdlAudioSink::~SdlAudioSink() {
    stop();
}

bool SdlAudioSink::start(AudioSource& source, std::uint32_t sampleRateHz,
                         std::uint32_t bufferFrames) {
    const Sdl& api = sdl();
    if (!api.ready) return false;
    // The terminal's own handlers deal with SIGINT and SIGTERM; SDL must not take them.
    api.setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (api.initSubSystem(SDL_INIT_AUDIO) != 0) return false;
    initialised_ = true;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(sampleRateHz);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    // SDL's field has 16 bits, so bufferFrames may be at most 65535.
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
    // SDL opens a device paused; the callbacks begin with this call.
    api.pauseAudioDevice(device_, 0);
    return true;
}

bool SdlAudioSink::lost() {
    return device_ != 0 && sdl().getAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

void SdlAudioSink::stop() {
    // The device goes before the subsystem it belongs to. Both fields are reset, so a second stop,
    // such as the destructor's, does nothing.
    if (device_ != 0) {
        sdl().closeAudioDevice(device_);
        device_ = 0;
    }
    if (initialised_) {
        sdl().quitSubSystem(SDL_INIT_AUDIO);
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
    // With SDL_AUDIODRIVER set, the user has chosen a driver for SDL, so PulseAudio is passed
    // over.
    if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
        auto pulse = std::make_unique<PulseAudioSink>();
        if (pulse->start(source, sampleRateHz, bufferFrames)) {
            open_ = std::move(pulse);
            output_ = AudioOutput::PulseAudio;
            return true;
        }
    }
    auto sdlSink = std::make_unique<SdlAudioSink>();
    // When both outputs fail, open_ stays empty and output_ stays None.
    if (!sdlSink->start(source, sampleRateHz, bufferFrames)) return false;
    open_ = std::move(sdlSink);
    output_ = AudioOutput::Sdl;
    return true;
}

bool HostAudioSink::lost() {
    return open_ && open_->lost();
}

void HostAudioSink::stop() {
    if (open_) open_->stop();
    open_.reset();
}

void HostAudioSink::discardQueued() {
    if (open_) open_->discardQueued();
}

}  // namespace rumo::platform
