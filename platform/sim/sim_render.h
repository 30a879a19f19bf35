#pragma once
// The simulated machine's beeper rendered to a sound file: a BeeperListener that streams
// the band-limited square wave into a sound file whose format follows the file's extension,
// with fixed buffers, so hours of sound need no more memory than a second. The render runs
// beside the program: the program's thread only passes the beeper's changes on, a thread of
// the render's own synthesizes them, and another writes the file, so that the three kinds of
// work (the simulated program, the synthesis, the file system's) overlap.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/common/tone_core.h"
#include "platform/sound/square_synth.h"

namespace rumo::platform {

// A sound file that cannot be created or written; what() is one line that names the file
// and the reason ("cannot write 'out.wav': No space left on device").
class SoundFileError : public std::runtime_error {
  public:
    enum class Kind {
        // The name asks for a format that cannot be written: a mistake on the command line.
        Name,
        // The file could not be created, or the sound-file library is missing.
        Create,
        // A write or the close failed: the file is incomplete.
        Write,
    };
    SoundFileError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// The extensions a render accepts, for messages: ".wav, .flac, ..., .mid".
std::string renderExtensionList();

// Turns the finished WAV in the file into an RF64 file of the same samples: a ds64 chunk
// after "WAVE" holds the 64-bit sizes that a WAV's 32-bit fields cannot, and those fields
// say 0xFFFFFFFF. The file is read back and moved up by the chunk's 36 bytes. False (errno
// set) when a read or write fails or the file is no WAV.
bool promoteToRf64(int fd, std::uint64_t dataBytes, std::uint64_t frames);

class SimRender : public BeeperListener {
  public:
    static constexpr std::uint32_t kSampleRateHz = 48000;
    // The largest WAV file: its RIFF size, the file's size less 8 bytes, is a 32-bit field.
    static constexpr std::uint64_t kWavSizeLimit = 0xFFFFFFFFull + 8;

    // Creates the file, 48 kHz mono in the format its extension names: .wav (16-bit PCM;
    // RF64 when it would be larger than wavSizeLimit), .flac, .aiff/.aif, .au, .caf (16-bit
    // PCM), .ogg (Vorbis), .opus, .mp3 (where the installed libsndfile writes it).
    // Throws SoundFileError when it cannot.
    // volume: the wave's level, 0 to 1 of the synthesizer's full amplitude (the synthesizer's
    // own level unless given).
    SimRender(const std::string& path, std::uint32_t timerClockHz,
              double volume = SynthConfig{}.volume, std::uint64_t wavSizeLimit = kWavSizeLimit);
    ~SimRender() override;
    SimRender(const SimRender&) = delete;
    SimRender& operator=(const SimRender&) = delete;

    // The libsndfile format (major | subtype) that a file of this name is written in.
    // Throws SoundFileError (Kind::Name) for a name no format is chosen by.
    static int formatFor(const std::string& path);

    // Called once, on the thread that feeds the beeper's states, when a write to the file
    // has failed: the render stops there (no more sound is made or written) and the caller
    // ends the program, which finish() then reports. A full disk is not kept full while the
    // rest of the program runs.
    void setWriteFailureHandler(std::function<void()> handler) {
        writeFailureHandler_ = std::move(handler);
    }

    void onBeeperState(std::uint64_t tick, BeeperState state) override;
    // Renders up to the start of the tick and the last edge's tail, fades out, then closes
    // the file (after a failed write, only closes it: the header tells what the file holds,
    // where the format allows).
    // Throws SoundFileError if any write failed.
    void finish(std::uint64_t tick);

  private:
    struct Output;
    struct FileCloser {
        void operator()(void* file) const;
    };
    // What the program's thread hands the synthesizer's.
    struct Event {
        enum class Kind : std::uint8_t { State, Finish, Abandon };
        Kind kind = Kind::State;
        BeeperState state{};
        std::uint64_t tick = 0;
    };
    class Feed;

    // Buffers of a quarter of a megabyte, eight of them in turn: few enough hand-overs that
    // the threads seldom wait for each other, and enough of them that the synthesizer goes on
    // while a write takes longer than usual (with four it waited for the writer 10 to 18 ms a
    // render of the 10 KB document, with eight mostly under 4, on a busy machine).
    static constexpr std::size_t kBufferFrames = 131072;
    static constexpr std::size_t kBuffers = 8;
    using Buffer = std::array<std::int16_t, kBufferFrames>;

    // The synthesizer's thread.
    void runSynthesizer();
    void renderTo(std::uint64_t frame);
    void renderEnd(std::uint64_t tick);
    // Whether a write has failed; from the first look that sees it, the render stops.
    bool stopAfterFailure();
    // Hands the filled part of the buffer to the writer thread and goes on in the other one.
    void handOver();
    // Waits until the writer thread has written what it was given; then no write is running.
    void waitForWriter();
    void stopWriter();
    void writeSamples(const std::int16_t* samples, std::size_t count);
    void runWriter();
    std::string failure() const;
    // Starts a thread that takes no signal: signals are the program's thread's business.
    static std::thread quietThread(std::function<void()> body);

    std::string path_;
    // The synthesizer's own state first, apart from what the other threads write.
    alignas(64) SquareSynth synth_;
    alignas(64) std::unique_ptr<Output> output_;
    std::unique_ptr<void, FileCloser> file_;
    std::string writeError_;
    // Set by whichever thread's write failed first; stopped_ once the synthesizer has seen it
    // (its thread only), failureTold_ once the handler was called (the program's only).
    std::atomic<bool> writeFailed_{false};
    bool stopped_ = false;
    bool failureTold_ = false;
    std::function<void()> writeFailureHandler_;
    std::uint64_t wavSizeLimit_;
    bool isWav_ = false;
    std::unique_ptr<Feed> feed_;
    std::thread synthesizer_;
    // Samples are gathered in one buffer and written a full buffer at a time: beeper changes
    // come every few milliseconds of sound, far more often than the file wants writes. While
    // the synthesizer fills one buffer, the writer thread writes the ones before it.
    // Left unset (the synthesizer writes every sample before it is read).
    std::unique_ptr<std::array<Buffer, kBuffers>> buffers_{new std::array<Buffer, kBuffers>};
    alignas(64) std::size_t filling_ = 0;  // the buffer the synthesizer renders into
    std::size_t buffered_ = 0;
    std::size_t fillTarget_ = kBufferFrames;  // the frames the buffer takes before it is handed on
    alignas(64) std::mutex writerMutex_;
    std::condition_variable writerWake_;
    // Guarded by writerMutex_: buffers handed to the writer and written so far (buffer n is
    // n % kBuffers), and the samples each handed buffer holds.
    std::uint64_t handed_ = 0;
    std::uint64_t written_ = 0;
    std::array<std::size_t, kBuffers> handedCounts_{};
    bool writerStopping_ = false;
    // Started by the first full buffer, so a short render needs no writer thread.
    std::thread writer_;
};

}  // namespace rumo::platform
