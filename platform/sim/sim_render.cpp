#include "platform/sim/sim_render.h"

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/sim/sndfile_library.h"

namespace rumo::platform {

namespace {

std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

struct FormatChoice {
    const char* extension;
    const char* name;
    int format;
};

// clang-format off
constexpr FormatChoice kFormats[] = {
    // A WAV whose data passes 4 GiB becomes RF64 at the close (see promoteToRf64).
    {"wav",  "WAV",         SF_FORMAT_WAV  | SF_FORMAT_PCM_16},
    {"flac", "FLAC",        SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"ogg",  "Ogg Vorbis",  SF_FORMAT_OGG  | SF_FORMAT_VORBIS},
    {"opus", "Opus",        SF_FORMAT_OGG  | SF_FORMAT_OPUS},
    {"mp3",  "MP3",         SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {"aiff", "AIFF",        SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"aif",  "AIFF",        SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"au",   "AU",          SF_FORMAT_AU   | SF_FORMAT_PCM_16},
    {"caf",  "CAF",         SF_FORMAT_CAF  | SF_FORMAT_PCM_16},
};
// clang-format on

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// Whether the loaded library lists the major format among those it has.
bool libraryHasMajorFormat(const SndfileLibrary& api, int major) {
    int count = 0;
    api.command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (api.command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 &&
            (info.format & SF_FORMAT_TYPEMASK) == major) {
            return true;
        }
    }
    return false;
}

const char* formatName(int format) {
    for (const FormatChoice& choice : kFormats) {
        if (choice.format == format) return choice.name;
    }
    return "this";
}

SNDFILE* handle(void* file) {
    return static_cast<SNDFILE*>(file);
}

void putLittleEndian(char* at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t getLittleEndian32(const char* at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(at[i]);
    return value;
}

bool readAll(int fd, char* buffer, std::size_t count, off_t at) {
    while (count > 0) {
        const ssize_t got = pread(fd, buffer, count, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            return false;
        }
        buffer += got;
        count -= static_cast<std::size_t>(got);
        at += got;
    }
    return true;
}

bool writeAll(int fd, const char* buffer, std::size_t count, off_t at) {
    while (count > 0) {
        const ssize_t wrote = pwrite(fd, buffer, count, at);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = ENOSPC;
            return false;
        }
        buffer += wrote;
        count -= static_cast<std::size_t>(wrote);
        at += wrote;
    }
    return true;
}

}  // namespace

bool promoteToRf64(int fd, std::uint64_t dataBytes, std::uint64_t frames) {
    // A WAV's header: "RIFF" size "WAVE", then chunks of id and 32-bit size, "data" last.
    char header[4096];
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) return false;
    const auto fileSize = static_cast<std::uint64_t>(end);
    const std::size_t headerBytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof header, fileSize));
    if (!readAll(fd, header, headerBytes, 0)) return false;
    std::size_t dataChunk = 12;
    while (dataChunk + 8 <= headerBytes && std::memcmp(header + dataChunk, "data", 4) != 0) {
        dataChunk += 8 + getLittleEndian32(header + dataChunk + 4);
    }
    if (headerBytes < 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0 || dataChunk + 8 > headerBytes) {
        errno = EINVAL;
        return false;
    }
    // The ds64 chunk that carries the 64-bit sizes must follow "WAVE": everything after it
    // moves up by the chunk's 36 bytes, from the end down so that nothing is overwritten
    // before it is copied.
    constexpr std::size_t kDs64Bytes = 36;
    std::vector<char> buffer(std::size_t{1} << 20);
    std::uint64_t left = fileSize - 12;
    while (left > 0) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
        const auto from = static_cast<off_t>(12 + left - n);
        if (!readAll(fd, buffer.data(), n, from) ||
            !writeAll(fd, buffer.data(), n, from + static_cast<off_t>(kDs64Bytes))) {
            return false;
        }
        left -= n;
    }
    char top[12 + kDs64Bytes];
    std::memcpy(top, "RF64", 4);
    putLittleEndian(top + 4, 0xFFFFFFFF, 4);
    std::memcpy(top + 8, "WAVEds64", 8);
    putLittleEndian(top + 16, 28, 4);
    putLittleEndian(top + 20, fileSize + kDs64Bytes - 8, 8);  // the RIFF size
    putLittleEndian(top + 28, dataBytes, 8);
    putLittleEndian(top + 36, frames, 8);
    putLittleEndian(top + 44, 0, 4);  // no table of other chunks' sizes
    char dataSize[4];
    putLittleEndian(dataSize, 0xFFFFFFFF, 4);
    return writeAll(fd, top, sizeof top, 0) &&
           writeAll(fd, dataSize, sizeof dataSize, static_cast<off_t>(dataChunk + kDs64Bytes + 4));
}

std::string renderExtensionList() {
    std::string list;
    for (const FormatChoice& choice : kFormats) list += "." + std::string(choice.extension) + ", ";
    return list + ".mid";
}

int SimRender::formatFor(const std::string& path) {
    const std::string extension = lowerExtension(path);
    for (const FormatChoice& choice : kFormats) {
        if (extension == choice.extension) return choice.format;
    }
    throw SoundFileError(
        SoundFileError::Kind::Name,
        "cannot write " + quoted(path) + ": the name must end in one of " + renderExtensionList());
}

// A long render is a file of more than 2 GiB (written as RF64 past 4 GiB), so its offsets need
// 64 bits on every target: a 32-bit C library gets them from _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) >= sizeof(sf_count_t), "file offsets narrower than libsndfile's");

// The file under libsndfile, written through its virtual I/O so that every write and seek
// is the program's own system call: a failure keeps its errno, which libsndfile's messages
// lose ("problem with initialization of the flac decoder" for a full disk).
struct SimRender::Output {
    int fd = -1;
    int error = 0;
    // The file's size when the first call failed: nothing is added past it afterwards.
    off_t sizeAtFailure = 0;

    static Output& of(void* data) { return *static_cast<Output*>(data); }
    void fail() {
        if (error != 0) return;
        error = errno;
        struct stat status {};
        sizeAtFailure = fstat(fd, &status) == 0 ? status.st_size : 0;
    }

    static sf_count_t length(void* data) {
        struct stat status {};
        if (fstat(of(data).fd, &status) != 0) {
            of(data).fail();
            return -1;
        }
        return status.st_size;
    }
    static sf_count_t seek(sf_count_t offset, int whence, void* data) {
        const off_t at = lseek(of(data).fd, offset, whence);
        if (at < 0) of(data).fail();
        return at;
    }
    static sf_count_t read(void* buffer, sf_count_t count, void* data) {
        const ssize_t got = ::read(of(data).fd, buffer, static_cast<std::size_t>(count));
        if (got < 0) of(data).fail();
        return std::max<sf_count_t>(got, 0);
    }
    static sf_count_t write(const void* buffer, sf_count_t count, void* data) {
        Output& output = of(data);
        if (output.error != 0) {
            // After a failed write the file only has its header brought up to date in place,
            // at the close: whatever would make it longer is refused here, as a full disk
            // would refuse it (and a size limit would answer with a signal).
            const off_t at = lseek(output.fd, 0, SEEK_CUR);
            if (at < 0 || count > output.sizeAtFailure - at) return 0;
        }
        const auto* bytes = static_cast<const char*>(buffer);
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t wrote =
                ::write(output.fd, bytes + done, static_cast<std::size_t>(count - done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                if (wrote == 0) errno = ENOSPC;
                output.fail();
                break;
            }
            done += wrote;
        }
        return done;
    }
    static sf_count_t tell(void* data) { return seek(0, SEEK_CUR, data); }
};

// The beeper's changes on their way from the program's thread to the synthesizer's: a ring
// that a side waits on only when it finds it full or empty, and whose other side wakes it
// only then, so that the threads seldom make a system call for each other. A program that
// runs ahead of the synthesizer waits until half the ring is free again.
class SimRender::Feed {
  public:
    void push(const Event& event) {
        const std::uint64_t pushed = pushed_.load(std::memory_order_relaxed);
        if (pushed - taken_.load(std::memory_order_acquire) == kEvents) {
            std::unique_lock lock(mutex_);
            pusherWaiting_.store(true);
            wake_.wait(lock, [&] { return pushed - taken_.load() <= kEvents / 2; });
            pusherWaiting_.store(false);
        }
        ring_[static_cast<std::size_t>(pushed % kEvents)] = event;
        pushed_.store(pushed + 1);
        // Sequentially consistent with the taker's flag and its look at pushed_: one of the
        // two sees the other's store, so no wake-up is lost.
        if (takerWaiting_.load()) {
            const std::lock_guard lock(mutex_);
            wake_.notify_all();
        }
    }

    Event take() {
        const std::uint64_t taken = taken_.load(std::memory_order_relaxed);
        if (pushed_.load(std::memory_order_acquire) == taken) {
            std::unique_lock lock(mutex_);
            takerWaiting_.store(true);
            wake_.wait(lock, [&] { return pushed_.load() != taken; });
            takerWaiting_.store(false);
        }
        const Event event = ring_[static_cast<std::size_t>(taken % kEvents)];
        taken_.store(taken + 1);
        if (pusherWaiting_.load() &&
            pushed_.load(std::memory_order_relaxed) - (taken + 1) <= kEvents / 2) {
            const std::lock_guard lock(mutex_);
            wake_.notify_all();
        }
        return event;
    }

  private:
    // About the beeper changes of a 10 KB document: enough that the program seldom waits.
    static constexpr std::size_t kEvents = 8192;
    std::array<Event, kEvents> ring_{};
    // Each side's counter and flag in a cache line of its own, so that one side's writes do
    // not take the line the other side is writing away from it.
    alignas(64) std::atomic<std::uint64_t> pushed_{0};  // written by the program's thread
    std::atomic<bool> pusherWaiting_{false};
    alignas(64) std::atomic<std::uint64_t> taken_{0};  // written by the synthesizer's
    std::atomic<bool> takerWaiting_{false};
    alignas(64) std::mutex mutex_;
    std::condition_variable wake_;
};

std::thread SimRender::quietThread(std::function<void()> body) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

void SimRender::FileCloser::operator()(void* file) const {
    sndfileLibrary().close(handle(file));
}

SimRender::SimRender(const std::string& path, std::uint32_t timerClockHz, double volume,
                     std::uint64_t wavSizeLimit)
    : path_(path),
      synth_(SynthConfig{kSampleRateHz, timerClockHz, 0, volume}),
      wavSizeLimit_(wavSizeLimit) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(kSampleRateHz);
    info.channels = 1;
    info.format = formatFor(path);
    const SndfileLibrary& api = sndfileLibrary();
    if (!api.ready) {
        throw SoundFileError(SoundFileError::Kind::Create, "cannot write " + quoted(path) +
                                                               ": libsndfile.so.1 is needed (" +
                                                               api.library.error() + ")");
    }
    if (!libraryHasMajorFormat(api, info.format & SF_FORMAT_TYPEMASK)) {
        throw SoundFileError(SoundFileError::Kind::Name,
                             "cannot write " + quoted(path) + ": the installed libsndfile " +
                                 "does not write " + formatName(info.format) + " files");
    }
    output_ = std::make_unique<Output>();
    // Read and write: the library reads back what it wrote for some formats' headers.
    output_->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (output_->fd < 0 && errno == EACCES) {
        output_->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (output_->fd < 0) {
        throw SoundFileError(SoundFileError::Kind::Create,
                             "cannot write " + quoted(path) + ": " + std::strerror(errno));
    }
    SF_VIRTUAL_IO io{&Output::length, &Output::seek, &Output::read, &Output::write, &Output::tell};
    SNDFILE* file = api.openVirtual(&io, SFM_WRITE, &info, output_.get());
    if (file == nullptr) {
        const std::string reason =
            output_->error != 0 ? std::strerror(output_->error) : api.strerror(nullptr);
        ::close(output_->fd);
        throw SoundFileError(
            output_->error != 0 ? SoundFileError::Kind::Write : SoundFileError::Kind::Create,
            "cannot write " + quoted(path) + ": " + reason);
    }
    file_.reset(file);
    isWav_ = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
    if (isWav_) {
        // A WAV's samples go to the file as they are, after its header: the first buffer is
        // cut short by the header's size, so that every later write starts at a multiple of
        // the buffer's size. The file system writes whole aligned pages faster (by half again
        // than the same writes 44 bytes on).
        const off_t header = lseek(output_->fd, 0, SEEK_CUR);
        constexpr auto kBufferBytes = static_cast<off_t>(kBufferFrames * sizeof(std::int16_t));
        if (header > 0 && header % 2 == 0 && header < kBufferBytes) {
            fillTarget_ = kBufferFrames - static_cast<std::size_t>(header) / sizeof(std::int16_t);
        }
    }
    feed_ = std::make_unique<Feed>();
    synthesizer_ = quietThread([this] { runSynthesizer(); });
}

SimRender::~SimRender() {
    if (synthesizer_.joinable()) {
        feed_->push({Event::Kind::Abandon});
        synthesizer_.join();
    }
    stopWriter();
    if (file_) file_.reset();
    if (output_ && output_->fd >= 0) ::close(output_->fd);
}

std::string SimRender::failure() const {
    if (output_->error != 0) return std::strerror(output_->error);
    return writeError_.empty() ? "the sound-file library could not finish it" : writeError_;
}

void SimRender::renderTo(std::uint64_t frame) {
    while (!stopAfterFailure() && synth_.renderedFrames() < frame) {
        Buffer& buffer = (*buffers_)[filling_];
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>(fillTarget_ - buffered_, frame - synth_.renderedFrames()));
        synth_.render(std::span(buffer).subspan(buffered_, n));
        buffered_ += n;
        if (buffered_ == fillTarget_) handOver();
    }
}

bool SimRender::stopAfterFailure() {
    if (!stopped_ && writeFailed_.load(std::memory_order_acquire)) stopped_ = true;
    return stopped_;
}

void SimRender::writeSamples(const std::int16_t* samples, std::size_t count) {
    // After a failed write nothing more is written; finish() reports it.
    if (file_ && writeError_.empty() && output_->error == 0 && count > 0 &&
        sndfileLibrary().writeShort(handle(file_.get()), samples, static_cast<sf_count_t>(count)) !=
            static_cast<sf_count_t>(count)) {
        writeError_ = sndfileLibrary().strerror(handle(file_.get()));
    }
    if (!writeError_.empty() || output_->error != 0) {
        writeFailed_.store(true, std::memory_order_release);
    }
}

void SimRender::handOver() {
    if (writeFailed_.load(std::memory_order_acquire)) {
        // The samples go nowhere: renderTo stops at its next look.
        buffered_ = 0;
        return;
    }
    if (!writer_.joinable()) writer_ = quietThread([this] { runWriter(); });
    {
        const std::lock_guard lock(writerMutex_);
        handedCounts_[static_cast<std::size_t>(handed_ % kBuffers)] = buffered_;
        ++handed_;
    }
    writerWake_.notify_all();
    buffered_ = 0;
    fillTarget_ = kBufferFrames;
    // The next buffer is free once the writer has written what it last held.
    std::unique_lock lock(writerMutex_);
    writerWake_.wait(lock, [this] { return handed_ - written_ < kBuffers; });
    filling_ = static_cast<std::size_t>(handed_ % kBuffers);
}

void SimRender::waitForWriter() {
    std::unique_lock lock(writerMutex_);
    writerWake_.wait(lock, [this] { return written_ == handed_; });
}

void SimRender::stopWriter() {
    if (!writer_.joinable()) return;
    {
        const std::lock_guard lock(writerMutex_);
        writerStopping_ = true;
    }
    writerWake_.notify_all();
    writer_.join();
}

void SimRender::runWriter() {
    std::unique_lock lock(writerMutex_);
    for (;;) {
        writerWake_.wait(lock, [this] { return written_ < handed_ || writerStopping_; });
        if (written_ == handed_) return;
        const auto index = static_cast<std::size_t>(written_ % kBuffers);
        const std::size_t count = handedCounts_[index];
        lock.unlock();
        writeSamples((*buffers_)[index].data(), count);
        lock.lock();
        ++written_;
        writerWake_.notify_all();
    }
}

void SimRender::onBeeperState(std::uint64_t tick, BeeperState state) {
    if (writeFailed_.load(std::memory_order_acquire)) {
        // The synthesizer has stopped; the program is asked to end, once.
        if (!failureTold_ && writeFailureHandler_) writeFailureHandler_();
        failureTold_ = true;
        return;
    }
    feed_->push({Event::Kind::State, state, tick});
}

void SimRender::runSynthesizer() {
    for (;;) {
        const Event event = feed_->take();
        switch (event.kind) {
            case Event::Kind::State:
                renderTo(synth_.tickStartFrame(event.tick));
                // A stopped render is no longer at the tick's frame, and makes no more sound.
                if (!stopped_) synth_.setBeeperState(event.tick, event.state);
                break;
            case Event::Kind::Finish:
                renderEnd(event.tick);
                return;
            case Event::Kind::Abandon:
                return;
        }
    }
}

void SimRender::renderEnd(std::uint64_t tick) {
    renderTo(
        std::max(synth_.renderedFrames(), synth_.tickStartFrame(tick) + SquareSynth::kStepTaps));
    if (!stopped_) {
        // The file ends in silence, faded, as the live stream does.
        synth_.fadeOut();
        renderTo(synth_.fadeEndFrame());
    }
    // The writer finishes what it has; the rest is written here, in order after it.
    waitForWriter();
    writeSamples((*buffers_)[filling_].data(), buffered_);
    buffered_ = 0;
}

void SimRender::finish(std::uint64_t tick) {
    if (!file_) return;
    feed_->push({Event::Kind::Finish, {}, tick});
    synthesizer_.join();
    stopWriter();
    // No sync to the disk: like any program that writes a file, the render ends when the
    // system has the data; a write or close that fails is still reported. The codecs write
    // their last pages and the header is written back at the library's close.
    const int closed = sndfileLibrary().close(handle(file_.release()));
    bool failed = !writeError_.empty() || output_->error != 0 || closed != 0;
    if (!failed && isWav_) {
        const off_t size = lseek(output_->fd, 0, SEEK_END);
        if (size < 0) {
            output_->fail();
        } else if (static_cast<std::uint64_t>(size) > wavSizeLimit_) {
            const std::uint64_t frames = synth_.renderedFrames();
            if (!promoteToRf64(output_->fd, frames * sizeof(std::int16_t), frames)) {
                output_->fail();
            }
        }
    }
    const int fd = std::exchange(output_->fd, -1);
    if (::close(fd) != 0 && output_->error == 0) output_->error = errno;
    if (failed || output_->error != 0) {
        throw SoundFileError(SoundFileError::Kind::Write,
                             "cannot write " + quoted(path_) + ": " + failure());
    }
}

}  // namespace rumo::platform
