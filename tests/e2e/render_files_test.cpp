// The program's output files as a user gets them: a MIDI file of a music string that reads
// back as the notes the tone log shows, and every output that cannot be written in full
// reported in one line with exit status 1.

#include <cmath>

#include "e2e_support.h"
#include "tests/support/smf_reader.h"

namespace rumo::e2e {
namespace {

class RenderFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
    }
    Ending run(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
        Launch launch;
        launch.arguments = std::move(arguments);
        launch.environment = std::move(environment);
        launch.directory = dir_.path();
        return runToEnd(launch);
    }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    ScratchDirectory dir_;
};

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

}  // namespace
}  // namespace rumo::e2e
