// The program's output files as a user gets them: a MIDI file of a music string that reads
// back as the notes the tone log shows, every output that cannot be written in full reported
// in one line with exit status 1 as soon as a write fails, a MIDI file written once into a
// FIFO, and the files finished before a signal ends the program.

#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>

#include "e2e_support.h"
#include "tests/support/smf_reader.h"

namespace rumo::e2e {
namespace {

class RenderFiles : public ProgramTest {
  protected:
    Ending run(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
        Launch launch;
        launch.arguments = std::move(arguments);
        launch.environment = std::move(environment);
        launch.directory = dir_.path();
        return runToEnd(launch);
    }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    // A document of plain letters that takes hours to render: a render of it is still
    // running long after its file has grown past a few megabytes.
    static std::string longDocument(int lines = 3000) {
        std::string text;
        for (int i = 0; i < lines; ++i) text += "ABCDEFGHIJABCDEFGHIJ\r\n";
        return text;
    }
};

// What a WAV or RF64 file's header says, beside what the file holds.
struct WaveHeader {
    std::string kind;  // "RIFF", "RF64", or empty for neither
    std::uint64_t riffSize = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t fileSize = 0;
};

WaveHeader readWaveHeader(const std::string& bytes) {
    WaveHeader header;
    header.fileSize = bytes.size();
    auto number = [&](std::size_t at, int width) {
        std::uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i) {
            value =
                (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        }
        return value;
    };
    if (bytes.size() < 12 || bytes.compare(8, 4, "WAVE") != 0) return header;
    const std::string kind = bytes.substr(0, 4);
    header.riffSize = number(4, 4);
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint64_t size = number(at + 4, 4);
        if (bytes.compare(at, 4, "ds64") == 0 && at + 8 + 16 <= bytes.size()) {
            header.riffSize = number(at + 8, 8);
            header.dataSize = number(at + 16, 8);
        }
        if (bytes.compare(at, 4, "data") == 0) {
            if (kind == "RIFF") header.dataSize = size;
            header.dataOffset = at + 8;
            header.kind = kind;
            return header;
        }
        at += 8 + size + (size & 1U);
    }
    return header;
}

struct LoggedEvent {
    std::uint64_t tick = 0;
    std::string kind;
    std::uint64_t ticks = 0;
    std::uint32_t divisor = 0;
};

std::vector<LoggedEvent> readToneLog(const std::string& text) {
    std::vector<LoggedEvent> events;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        LoggedEvent event;
        fields >> event.tick >> event.kind >> event.ticks >> event.divisor;
        events.push_back(event);
    }
    return events;
}

TEST_F(RenderFiles, MidiFileHoldsTheToneLogsNotesAtTheirTicks) {
    struct Case {
        const char* clock;
        double clockHz;
        int division;
    };
    const Case cases[] = {{"2457600", 2457600, 128}, {"1996800", 1996800, 1248}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        const Ending ending =
            run({"--timer-clock", c.clock, "--render", file("scale.MID"), "--tone-log",
                 file("tones.log"), "--play", "T120L16O4CDEFGAB>C"});
        ASSERT_TRUE(ending.exited);
        EXPECT_EQ(ending.exitCode, 0) << ending.standardError;
        const auto smf = testing::readSmf(readFile(file("scale.MID")));
        ASSERT_TRUE(smf.has_value());
        EXPECT_EQ(smf->division, c.division);
        // One MIDI tick is one timer tick: tempo / division microseconds.
        const double tickCount = c.clockHz == 2457600 ? 4092 : 3325;
        EXPECT_DOUBLE_EQ(smf->tempo * 1e-6 / smf->division, tickCount / c.clockHz);

        // What the log says sounded: every note entry above the silent rest divisor, from
        // its tick for its ticks, or until the next event if that came sooner.
        const auto log = readToneLog(readFile(file("tones.log")));
        std::vector<testing::SmfNote> expected;
        const auto restDivisor = static_cast<std::uint32_t>(c.clockHz / 65535);
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (log[i].kind != "note" || log[i].divisor == restDivisor) continue;
            std::uint64_t end = log[i].tick + log[i].ticks;
            if (i + 1 < log.size()) end = std::min(end, log[i + 1].tick);
            const double key = 69 + 12 * std::log2(c.clockHz / log[i].divisor / 440);
            const auto nearest = static_cast<int>(std::lround(key));
            const auto bend = static_cast<int>(8192 + std::lround((key - nearest) * 4096));
            expected.push_back({log[i].tick, end, 0, nearest, bend});
        }
        EXPECT_EQ(smf->notes, expected);
        // The scale from octave 4's C: the keys of C6 to C7.
        std::vector<int> keys;
        for (const auto& note : smf->notes) keys.push_back(note.key);
        EXPECT_EQ(keys, (std::vector<int>{84, 86, 88, 89, 91, 93, 95, 96}));
        // Each sixteenth at tempo 120: 64 ticks of tone.
        for (const auto& note : smf->notes) EXPECT_EQ(note.off - note.on, 64u);
    }
}

TEST_F(RenderFiles, OutputsThatCannotBeWrittenEndWithOneLineAndStatusOne) {
    for (const char* name : {"full.wav", "full.flac", "full.ogg", "full.mid"}) {
        fs::create_symlink("/dev/full", dir_ / name);
    }
    const std::string wav = file("out.wav");
    struct Case {
        std::vector<std::string> arguments;
        std::string failed;
        std::vector<std::string> environment = {};
    };
    // libsndfile's Vorbis encoder leaks its state when the header cannot be written, a
    // moment before the program ends: a leak checker's report is no fault of the program.
    const std::vector<std::string> noLeakCheck = {"ASAN_OPTIONS=detect_leaks=0"};
    const Case cases[] = {
        {{"--render", wav, "--tone-log", "/dev/full", "--play", "L16CDE"}, "/dev/full"},
        {{"--render", wav, "--screen-dump", "/dev/full", "--play", "L16CDE"}, "/dev/full"},
        {{"--sound", "silent", "--tone-log", "/dev/full", "--play", "L64C"}, "/dev/full"},
        {{"--render", file("full.wav"), "--play", "L16CDE"}, file("full.wav")},
        {{"--render", file("full.flac"), "--play", "L16CDE"}, file("full.flac")},
        {{"--render", file("full.ogg"), "--play", "L16CDE"}, file("full.ogg"), noLeakCheck},
        {{"--render", file("full.mid"), "--play", "L16CDE"}, file("full.mid")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.arguments[2]);
        const Ending ending = run(c.arguments, c.environment);
        ASSERT_TRUE(ending.exited);
        EXPECT_EQ(ending.exitCode, 1);
        EXPECT_EQ(ending.standardError,
                  "rumo: cannot write '" + c.failed + "': No space left on device\n");
    }
}

TEST_F(RenderFiles, TheFirstWriteThatFailsEndsTheRender) {
    // No file may grow past 64 KiB, and the limit's signal is ignored, so that a write past
    // it fails instead. A pause from tick 50 to tick 4,000,000,000 asks for 639 GB of sound;
    // the long document makes a MIDI file of some 100 KB, and a tone log longer still.
    writeFile(dir_ / "song.txt", "ABCDEFG\r\nHIJKLMN\r\n");
    writeFile(dir_ / "long.txt", longDocument(400));
    constexpr rlim_t kLimitBytes = 65536;
    const std::string pause = "50:ctrl-s 4000000000:x";
    enum class Check { WavHeader, FlacHeader, ShortMidi, None };
    struct Case {
        std::vector<std::string> arguments;
        std::string failed;
        Check check;
    };
    const Case cases[] = {
        {{"--render", file("big.wav"), "--keys", pause, "song.txt"},
         file("big.wav"),
         Check::WavHeader},
        {{"--render", file("big.flac"), "--keys", pause, "song.txt"},
         file("big.flac"),
         Check::FlacHeader},
        {{"--render", file("long.mid"), "long.txt"}, file("long.mid"), Check::None},
        {{"--render", file("short.mid"), "--tone-log", file("t.log"), "long.txt"},
         file("t.log"),
         Check::ShortMidi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        const rlimit limited{kLimitBytes, before.rlim_max};
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction previous {};
        sigaction(SIGXFSZ, &ignore, &previous);
        setrlimit(RLIMIT_FSIZE, &limited);
        Child child(launch(c.arguments));  // the limit and the ignored signal pass to the child
        setrlimit(RLIMIT_FSIZE, &before);
        sigaction(SIGXFSZ, &previous, nullptr);
        const Ending ending = child.wait(20000ms);
        ASSERT_TRUE(ending.finished) << "still rendering after the first write failed";
        EXPECT_TRUE(ending.exited) << "ended by signal " << ending.signal;
        EXPECT_EQ(ending.exitCode, 1);
        EXPECT_EQ(ending.standardError, "rumo: cannot write '" + c.failed + "': File too large\n");
        const std::string bytes = readFile(c.arguments[1]);
        EXPECT_LE(bytes.size(), kLimitBytes);
        if (c.check == Check::WavHeader) {
            // The header tells the samples the file holds.
            const WaveHeader header = readWaveHeader(bytes);
            EXPECT_EQ(header.kind, "RIFF");
            EXPECT_EQ(header.riffSize + 8, header.fileSize);
            EXPECT_EQ(header.dataSize, (header.fileSize - header.dataOffset) & ~std::uint64_t{1});
        } else if (c.check == Check::FlacHeader) {
            EXPECT_EQ(bytes.substr(0, 4), "fLaC");
        } else if (c.check == Check::ShortMidi) {
            // The render ended when the log could not grow: far from the document's 8,800
            // notes.
            const auto smf = testing::readSmf(bytes);
            ASSERT_TRUE(smf.has_value());
            EXPECT_LT(smf->notes.size(), 4000u);
        }
    }
}

TEST_F(RenderFiles, AToneLogThatCannotBeWrittenEndsTheRenderAtOnce) {
    // The whole document would be about 77 MB of WAV and 6,600 MIDI notes; the log's first
    // buffer of lines fails after some hundred notes.
    writeFile(dir_ / "doc.txt", longDocument(300));
    for (const char* name : {"out.wav", "out.mid"}) {
        SCOPED_TRACE(name);
        const Ending ending = run({"--render", file(name), "--tone-log", "/dev/full", "doc.txt"});
        ASSERT_TRUE(ending.finished);
        EXPECT_EQ(ending.exitCode, 1);
        EXPECT_EQ(ending.standardError,
                  "rumo: cannot write '/dev/full': No space left on device\n");
        const std::string bytes = readFile(file(name));
        if (std::string(name).ends_with(".wav")) {
            const WaveHeader header = readWaveHeader(bytes);
            EXPECT_EQ(header.riffSize + 8, header.fileSize);
            EXPECT_LT(header.fileSize, 10'000'000u);
        } else {
            const auto smf = testing::readSmf(bytes);
            ASSERT_TRUE(smf.has_value());
            EXPECT_LT(smf->notes.size(), 1000u);
        }
    }
}

TEST_F(RenderFiles, MidiFileIntoAFifoIsWrittenOnce) {
    const std::vector<std::string> scale = {"--play", "T120L16O4CDEFGAB>C"};
    std::vector<std::string> plain = {"--render", file("plain.mid")};
    plain.insert(plain.end(), scale.begin(), scale.end());
    ASSERT_EQ(run(plain).exitCode, 0);
    const std::string fifo = file("fifo.mid");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader like `cat fifo.mid >out &`: it reads until the first writer closes.
    std::string received;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
        if (fd >= 0) ::close(fd);
    });
    std::vector<std::string> intoFifo = {"--render", fifo};
    intoFifo.insert(intoFifo.end(), scale.begin(), scale.end());
    Child child(launch(intoFifo));
    const Ending ending = child.wait(10000ms);
    // A reader still waiting for a writer is let go.
    const int release = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) ::close(release);
    reader.join();
    ASSERT_TRUE(ending.finished) << "still running: the FIFO was opened a second time";
    EXPECT_EQ(ending.exitCode, 0) << ending.standardError;
    EXPECT_EQ(received, readFile(file("plain.mid")));
}

TEST_F(RenderFiles, SignalsWhileTheRenderClosesItsFilesWaitForThemToBeFinished) {
    // The WAV's size limit brought down (the real one is 4 GiB), so that the close moves a
    // file of a few megabytes up by RF64's 36 bytes: the longest part of a render's end.
    const std::string limit = "RUMO_TEST_WAV_SIZE_LIMIT=2000000";
    writeFile(dir_ / "long.txt", longDocument());
    // The document's start rendered alone, under the same name, for the first samples.
    fs::create_directories(dir_ / "start");
    writeFile(dir_ / "start" / "long.txt", longDocument(10));
    Launch alone = launch({"--render", "start.wav", "long.txt"});
    alone.directory = dir_ / "start";
    ASSERT_EQ(runToEnd(alone).exitCode, 0);
    const std::string alonesBytes = readFile(dir_ / "start" / "start.wav");
    const std::string start = alonesBytes.substr(readWaveHeader(alonesBytes).dataOffset, 1'000'000);
    ASSERT_EQ(start.size(), 1'000'000u);
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(dir_ / "o.wav");
        fs::remove(dir_ / "t.log");
        Launch run = launch({"--render", "o.wav", "--tone-log", "t.log", "long.txt"});
        run.environment = {limit};
        Child child(run);
        ASSERT_TRUE(waitFor(
            [&] {
                std::error_code notYet;
                return fs::file_size(dir_ / "o.wav", notYet) > 3'000'000 && !notYet;
            },
            20000ms));
        // The signal again and again until the program has gone: the first ends the render,
        // those after it come while the files are finished.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (child.running() && std::chrono::steady_clock::now() < deadline) {
            child.signal(signal);
            std::this_thread::sleep_for(200us);
        }
        const Ending ending = child.wait(1000ms);
        ASSERT_TRUE(ending.finished) << "still running after the time limit";
        EXPECT_EQ(ending.signal, signal) << "exited with " << ending.exitCode;
        const std::string bytes = readFile(dir_ / "o.wav");
        const WaveHeader header = readWaveHeader(bytes);
        EXPECT_EQ(header.kind, "RF64");
        EXPECT_EQ(header.riffSize + 8, header.fileSize);
        EXPECT_EQ(header.dataSize, header.fileSize - header.dataOffset);
        EXPECT_TRUE(bytes.compare(header.dataOffset, start.size(), start) == 0)
            << "the samples are not where the header says";
        const std::string log = readFile(dir_ / "t.log");
        EXPECT_TRUE(log.ends_with(" reset\n"))
            << log.substr(log.size() > 200 ? log.size() - 200 : 0);
    }
}

}  // namespace
}  // namespace rumo::e2e
