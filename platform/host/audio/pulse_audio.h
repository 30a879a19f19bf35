#pragma once
// Live sound straight to a PulseAudio server, on libpulse's threaded main loop. The server
// is asked for one request a buffer and the frames are rendered into the server's own
// memory, so steady play costs one wake-up and no copy a buffer. libpulse is loaded when
// the output opens, so runs without live sound never map it.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/host/audio/audio_sink.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_server_info;
struct pa_mainloop_api;
struct pa_time_event;
struct pa_defer_event;
struct timeval;

namespace rumo::platform {

// Loads libpulse, where there is one, with its log sent nowhere: for the other outputs that
// reach it (SDL2's driver, ALSA's plugin for a sound server).
void quietenPulseAudioLog();

class PulseAudioSink : public AudioSink {
  public:
    PulseAudioSink() = default;
    ~PulseAudioSink() override;
    PulseAudioSink(const PulseAudioSink&) = delete;
    PulseAudioSink& operator=(const PulseAudioSink&) = delete;

    // False when libpulse is missing, no server answers (none is started for it), or the
    // server is another system's PulseAudio layer, which SDL2's own driver serves better.
    bool start(AudioSource& source, std::uint32_t sampleRateHz,
               std::uint32_t bufferFrames) override;
    // True when the last start() gave up on a server that did not answer in time: a server
    // that is there but stopped, which no other output would reach either.
    bool timedOut() const { return timedOut_; }
    // True when a server is there but does not answer in time; false when it answers or when
    // there is none. For outputs that would reach it through a library of their own.
    static bool serverDoesNotAnswer();
    // True once the server or the stream has gone away.
    bool lost() override;
    void stop() override;
    bool drains() const override { return true; }
    // Stops writing and waits until the server's sink has taken the last frame written, so
    // that closing the stream drops nothing.
    void drain() override;

  private:
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, std::size_t requestedBytes, void* self);
    static void onOpenLimit(pa_mainloop_api* api, pa_time_event* event, const timeval* now,
                            void* self);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void onDrained(pa_stream* stream, void* self);
    static void onLoopThread(pa_mainloop_api* api, pa_defer_event* event, void* self);

    // Starts the main loop and runs the steps with it locked, bounded in time.
    template <class Steps>
    bool open(Steps&& steps);
    // With the main loop locked: a time event `limitMs` from now that sets timedOut_ and
    // wakes the waiter; nullptr when none could be made.
    pa_time_event* startLimit(long limitMs);
    // Each runs with the main loop locked and waits for the server's answer.
    bool connectContext();
    bool serverIsPulseAudio();
    bool connectStream(std::uint32_t sampleRateHz);
    // Learns the kernel's id of the main loop's thread, which renders the sound.
    bool findLoopThread();
    void writeRequested(pa_stream* stream, std::size_t requestedBytes);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    AudioSource* source_ = nullptr;
    std::size_t bufferBytes_ = 0;
    // Set on the main loop's thread during start(), read by start() once signalled.
    int serverAnswer_ = 0;
    pid_t loopThreadId_ = 0;
    bool drained_ = false;
    bool timedOut_ = false;
    std::atomic<bool> lost_{false};
};

}  // namespace rumo::platform
