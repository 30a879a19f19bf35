#include "platform/sim/sim_render.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>

#include "platform/common/shared_library.h"

namespace rumo::platform {

namespace {

// libsndfile and the codecs it links are loaded only by a render, the one run that writes a
// sound file; the header still gives the functions their types.
struct Sndfile {
    SharedLibrary library{"libsndfile.so.1"};
    RUMO_LIBRARY_FUNCTION(open, sf_open);
    RUMO_LIBRARY_FUNCTION(writeShort, sf_write_short);
    RUMO_LIBRARY_FUNCTION(close, sf_close);
    RUMO_LIBRARY_FUNCTION(strerror, sf_strerror);
    bool ready = library.complete();
};

const Sndfile& sndfile() {
    static const Sndfile api;
    return api;
}

std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

int formatFor(const std::string& path) {
    const std::string extension = lowerExtension(path);
    if (extension == "wav") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    if (extension == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    throw SoundFileError(path + ": the sound file's name must end in .wav or .flac");
}

SNDFILE* handle(void* file) {
    return static_cast<SNDFILE*>(file);
}

}  // namespace

void SimRender::FileCloser::operator()(void* file) const {
    sndfile().close(handle(file));
}

SimRender::SimRender(const std::string& path, std::uint32_t timerClockHz, double volume)
    : path_(path), synth_(SynthConfig{kSampleRateHz, timerClockHz, 0, volume}) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(kSampleRateHz);
    info.channels = 1;
    info.format = formatFor(path);
    const Sndfile& api = sndfile();
    if (!api.ready) {
        throw SoundFileError(path + ": cannot create the sound file: libsndfile.so.1 is needed (" +
                             api.library.error() + ")");
    }
    SNDFILE* file = api.open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw SoundFileError(path + ": cannot create the sound file: " + api.strerror(nullptr));
    }
    file_.reset(file);
}

SimRender::~SimRender() = default;

void SimRender::renderTo(std::uint64_t frame) {
    while (synth_.renderedFrames() < frame) {
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer_.size() - buffered_, frame - synth_.renderedFrames()));
        synth_.render(std::span(buffer_).subspan(buffered_, n));
        buffered_ += n;
        if (buffered_ == buffer_.size()) writeBuffered();
    }
}

void SimRender::writeBuffered() {
    // A failed write is kept for finish(): the program goes on as the machine would.
    if (file_ && writeError_.empty() && buffered_ > 0 &&
        sndfile().writeShort(handle(file_.get()), buffer_.data(),
                             static_cast<sf_count_t>(buffered_)) !=
            static_cast<sf_count_t>(buffered_)) {
        writeError_ = sndfile().strerror(handle(file_.get()));
    }
    buffered_ = 0;
}

void SimRender::onBeeperState(std::uint64_t tick, BeeperState state) {
    renderTo(synth_.tickStartFrame(tick));
    synth_.setBeeperState(tick, state);
}

void SimRender::finish(std::uint64_t tick) {
    if (!file_) return;
    renderTo(
        std::max(synth_.renderedFrames(), synth_.tickStartFrame(tick) + SquareSynth::kStepTaps));
    // The file ends in silence, faded, as the live stream does.
    synth_.fadeOut();
    renderTo(synth_.fadeEndFrame());
    writeBuffered();
    // No sync to the disk: like any program that writes a file, the render ends when the
    // system has the data; a write or close that fails is still reported.
    const int closed = sndfile().close(handle(file_.release()));
    if (!writeError_.empty()) {
        throw SoundFileError(path_ + ": cannot write the sound file: " + writeError_);
    }
    if (closed != 0) throw SoundFileError(path_ + ": cannot write the sound file");
}

}  // namespace rumo::platform
