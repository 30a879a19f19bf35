#include "platform/host/audio/pulse_audio.h"

#include <pulse/pulseaudio.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/host/audio/thread_priority.h"
#include "platform/host/libraries/pulse_library.h"

namespace rumo::platform {

namespace {

constexpr std::size_t kFrameBytes = sizeof(std::int16_t);
// How long the server may take to answer the open. A server that answers at all does so in
// milliseconds; one that is stopped would otherwise hold the program, its terminal already
// taken over, until the library's own timeout a minute and a half later.
constexpr long kOpenLimitMs = 2500;
// How long the end waits for the server to play out its queue (about 24 ms of sound).
constexpr long kDrainLimitMs = 250;

}  // namespace

void quietenPulseAudioLog() {
    pulseLibrary();
}

namespace {

enum ServerAnswer : int { kWaiting, kPulseAudio, kOtherServer };

}  // namespace

PulseAudioSink::~PulseAudioSink() {
    stop();
}

bool PulseAudioSink::start(AudioSource& source, std::uint32_t sampleRateHz,
                           std::uint32_t bufferFrames) {
    source_ = &source;
    bufferBytes_ = std::size_t{bufferFrames} * kFrameBytes;
    lost_.store(false, std::memory_order_relaxed);
    const bool opened = open([&] {
        return connectContext() && serverIsPulseAudio() && connectStream(sampleRateHz) &&
               findLoopThread();
    });
    // The main loop's thread renders every frame: it gets what the system grants a sound
    // thread, quietly nothing where it grants nothing.
    if (opened) raiseAudioThreadPriority(loopThreadId_);
    return opened;
}

bool PulseAudioSink::serverDoesNotAnswer() {
    PulseAudioSink probe;
    probe.open([&] { return probe.connectContext(); });
    probe.stop();
    return probe.timedOut_;
}

template <class Steps>
bool PulseAudioSink::open(Steps&& steps) {
    const PulseLibrary& api = pulseLibrary();
    timedOut_ = false;
    if (!api.ready || mainloop_ != nullptr) return false;
    mainloop_ = api.mainloopNew();
    if (mainloop_ == nullptr) return false;
    if (api.mainloopStart(mainloop_) < 0) {
        api.mainloopFree(mainloop_);
        mainloop_ = nullptr;
        return false;
    }
    api.lock(mainloop_);
    pa_time_event* limit = startLimit(kOpenLimitMs);
    const bool opened = steps();
    if (limit != nullptr) api.mainloopApi(mainloop_)->time_free(limit);
    api.unlock(mainloop_);
    if (!opened) stop();
    return opened;
}

pa_time_event* PulseAudioSink::startLimit(long limitMs) {
    pa_mainloop_api* loopApi = pulseLibrary().mainloopApi(mainloop_);
    timedOut_ = false;
    timeval deadline{};
    gettimeofday(&deadline, nullptr);
    deadline.tv_sec += limitMs / 1000;
    deadline.tv_usec += limitMs % 1000 * 1000;
    if (deadline.tv_usec >= 1'000'000) {
        deadline.tv_usec -= 1'000'000;
        ++deadline.tv_sec;
    }
    return loopApi->time_new(loopApi, &deadline, &onOpenLimit, this);
}

bool PulseAudioSink::connectContext() {
    const PulseLibrary& api = pulseLibrary();
    context_ = api.contextNew(api.mainloopApi(mainloop_), "rumo");
    if (context_ == nullptr) return false;
    api.contextSetStateCallback(context_, &onContextState, this);
    // Only a server that is already running counts: starting one is the desktop's business.
    if (api.contextConnect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    for (;;) {
        const pa_context_state_t state = api.contextGetState(context_);
        if (state == PA_CONTEXT_READY) return true;
        if (!PA_CONTEXT_IS_GOOD(state) || timedOut_) return false;
        api.wait(mainloop_);
    }
}

bool PulseAudioSink::serverIsPulseAudio() {
    const PulseLibrary& api = pulseLibrary();
    serverAnswer_ = kWaiting;
    pa_operation* query = api.contextGetServerInfo(context_, &onServerInfo, this);
    if (query == nullptr) return false;
    while (serverAnswer_ == kWaiting && !timedOut_ &&
           PA_CONTEXT_IS_GOOD(api.contextGetState(context_))) {
        api.wait(mainloop_);
    }
    api.operationUnref(query);
    return serverAnswer_ == kPulseAudio;
}

bool PulseAudioSink::connectStream(std::uint32_t sampleRateHz) {
    const PulseLibrary& api = pulseLibrary();
    const pa_sample_spec format{PA_SAMPLE_S16NE, sampleRateHz, 1};
    stream_ = api.streamNew(context_, "rumo", &format, nullptr);
    if (stream_ == nullptr) return false;
    api.streamSetStateCallback(stream_, &onStreamState, this);
    api.streamSetWriteCallback(stream_, &onWrite, this);
    // About one buffer from the program to the speaker, asked for half a buffer at a time. A
    // tick is heard about as long after the program ran it as the server keeps queued: the
    // request being rendered and what is still queued before it. The queue at a request (the
    // target less the request, 576 frames, 12 ms) is what the callback may be late by on a
    // loaded machine before the server runs dry; 512 frames were too few under a parallel
    // build. The server keeps at least two requests queued, so larger requests would double
    // the delay: half a buffer costs a wake-up every 10.7 ms (and one more when the server
    // gives the request's memory back). The latency is the whole way to the speaker: without
    // it, a server may set its device's buffer to seconds.
    //
    // Measured against this, PulseAudio 16.1, null sink: without shared memory (the context
    // property context.force.disable.shm) the memory-release wake goes, libpulse's thread
    // wakes about 86 times a second instead of 165, the delay and the live-against-render
    // check are unchanged, but the CPU hardly falls (1.01-1.12% of a core against 1.04-1.27%
    // in the same run): the request is then sent through the socket, and each request costs
    // about 110 us, most of it the kernel's poll, reads and writes of libpulse's loop, not the
    // wake itself. PA_STREAM_EARLY_REQUESTS is refused beside PA_STREAM_ADJUST_LATENCY (the
    // stream does not connect); alone, it gives 31 ms of delay, with a target of 768 frames
    // too.
    //
    // No prebuffering: when the server does run dry (a loaded machine can keep its own
    // threads from running for longer than the queue lasts, whatever this thread's
    // priority), it plays silence and reads on, and the frames that come too late are
    // dropped, so the rest of the play keeps its time. With prebuffering the stream would
    // stop until a queue's worth had come again, and everything after it would sound late by
    // the gap and that wait. The stream starts with the lead-in's silence, so nothing of the
    // music is lost while the first request is answered.
    const auto bytes = static_cast<std::uint32_t>(bufferBytes_);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = bytes + bytes / 8;  // 1152 frames
    attributes.prebuf = 0;
    attributes.minreq = bytes / 2;
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    if (api.streamConnectPlayback(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                                  nullptr) < 0) {
        return false;
    }
    for (;;) {
        const pa_stream_state_t state = api.streamGetState(stream_);
        if (state == PA_STREAM_READY) return true;
        if (!PA_STREAM_IS_GOOD(state) || timedOut_) return false;
        api.wait(mainloop_);
    }
}

bool PulseAudioSink::findLoopThread() {
    const PulseLibrary& api = pulseLibrary();
    pa_mainloop_api* loopApi = api.mainloopApi(mainloop_);
    loopThreadId_ = 0;
    if (loopApi->defer_new(loopApi, &onLoopThread, this) == nullptr) return false;
    while (loopThreadId_ == 0 && !timedOut_) api.wait(mainloop_);
    return loopThreadId_ != 0;
}

void PulseAudioSink::onLoopThread(pa_mainloop_api* loopApi, pa_defer_event* event, void* self) {
    loopApi->defer_free(event);
    auto& sink = *static_cast<PulseAudioSink*>(self);
    sink.loopThreadId_ = static_cast<pid_t>(syscall(SYS_gettid));
    pulseLibrary().signal(sink.mainloop_, 0);
}

bool PulseAudioSink::lost() {
    return lost_.load(std::memory_order_acquire);
}

void PulseAudioSink::drain() {
    if (mainloop_ == nullptr || stream_ == nullptr || lost()) return;
    const PulseLibrary& api = pulseLibrary();
    api.lock(mainloop_);
    // Nothing more is written: the queue the server holds is the whole rest of the stream.
    // The server's own drain never answers a stream without prebuffering (its sink takes
    // silence from it for good); the underflow it reports once the sink has taken the last
    // frame is the same moment, about one queue's time from now. A server that stalls is not
    // waited for long.
    api.streamSetWriteCallback(stream_, nullptr, nullptr);
    drained_ = false;
    api.streamSetUnderflowCallback(stream_, &onDrained, this);
    pa_time_event* limit = startLimit(kDrainLimitMs);
    while (!drained_ && !timedOut_ && PA_STREAM_IS_GOOD(api.streamGetState(stream_))) {
        api.wait(mainloop_);
    }
    if (limit != nullptr) api.mainloopApi(mainloop_)->time_free(limit);
    api.streamSetUnderflowCallback(stream_, nullptr, nullptr);
    api.unlock(mainloop_);
}

void PulseAudioSink::onDrained(pa_stream*, void* self) {
    auto& sink = *static_cast<PulseAudioSink*>(self);
    sink.drained_ = true;
    pulseLibrary().signal(sink.mainloop_, 0);
}

void PulseAudioSink::stop() {
    if (mainloop_ == nullptr) return;
    const PulseLibrary& api = pulseLibrary();
    api.lock(mainloop_);
    // With the callbacks gone, the source is not called again once the lock is released.
    if (stream_ != nullptr) {
        api.streamSetWriteCallback(stream_, nullptr, nullptr);
        api.streamSetStateCallback(stream_, nullptr, nullptr);
        api.streamDisconnect(stream_);
        api.streamUnref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        api.contextSetStateCallback(context_, nullptr, nullptr);
        api.contextDisconnect(context_);
        api.contextUnref(context_);
        context_ = nullptr;
    }
    api.unlock(mainloop_);
    api.mainloopStop(mainloop_);
    api.mainloopFree(mainloop_);
    mainloop_ = nullptr;
}

void PulseAudioSink::onOpenLimit(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    auto& sink = *static_cast<PulseAudioSink*>(self);
    sink.timedOut_ = true;
    pulseLibrary().signal(sink.mainloop_, 0);
}

void PulseAudioSink::onContextState(pa_context* context, void* self) {
    auto& sink = *static_cast<PulseAudioSink*>(self);
    if (!PA_CONTEXT_IS_GOOD(pulseLibrary().contextGetState(context))) {
        sink.lost_.store(true, std::memory_order_release);
    }
    pulseLibrary().signal(sink.mainloop_, 0);
}

void PulseAudioSink::onStreamState(pa_stream* stream, void* self) {
    auto& sink = *static_cast<PulseAudioSink*>(self);
    if (!PA_STREAM_IS_GOOD(pulseLibrary().streamGetState(stream))) {
        sink.lost_.store(true, std::memory_order_release);
    }
    pulseLibrary().signal(sink.mainloop_, 0);
}

void PulseAudioSink::onServerInfo(pa_context*, const pa_server_info* info, void* self) {
    auto& sink = *static_cast<PulseAudioSink*>(self);
    // PipeWire answers as a PulseAudio server too; there SDL2's native driver plays cleanly
    // where the compatibility layer has been heard to skip.
    const bool other = info == nullptr || info->server_name == nullptr ||
                       std::strstr(info->server_name, "PipeWire") != nullptr;
    sink.serverAnswer_ = other ? kOtherServer : kPulseAudio;
    pulseLibrary().signal(sink.mainloop_, 0);
}

void PulseAudioSink::onWrite(pa_stream* stream, std::size_t requestedBytes, void* self) {
    static_cast<PulseAudioSink*>(self)->writeRequested(stream, requestedBytes);
}

void PulseAudioSink::writeRequested(pa_stream* stream, std::size_t requestedBytes) {
    // Rendered into the server's shared memory. The server asks for half a buffer and the few
    // frames its sink took beyond it, and the whole queue at the start: each is one call of
    // the source and one write, up to the buffer the server keeps queued.
    const PulseLibrary& api = pulseLibrary();
    while (requestedBytes >= kFrameBytes) {
        const std::size_t wantedBytes = std::min(requestedBytes, bufferBytes_);
        std::size_t grantedBytes = wantedBytes;
        void* memory = nullptr;
        if (api.streamBeginWrite(stream, &memory, &grantedBytes) < 0 || memory == nullptr) return;
        const std::size_t bytes = std::min(grantedBytes, wantedBytes) / kFrameBytes * kFrameBytes;
        if (bytes == 0) {
            api.streamCancelWrite(stream);
            return;
        }
        // The server's memory blocks are aligned for any sample format.
        source_->renderAudio(std::span(static_cast<std::int16_t*>(memory), bytes / kFrameBytes));
        if (api.streamWrite(stream, memory, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        requestedBytes -= bytes;
    }
}

}  // namespace rumo::platform
