// What the page makes without the host's libraries equals what the native program makes with
// them: the page's WAV file equals the native render's byte for byte (libsndfile's header, and
// the RF64 form past the size limit), and the page's glyph table holds exactly the glyphs the
// window draws with.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/browser/save_render.h"
#include "platform/browser/wav_file.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_render.h"
#include "player/program.h"

#if RUMO_HOST_FONTS
#include "platform/browser/glyph_table.h"
#include "platform/display/screen_raster.h"
#include "platform/host/window/font_files.h"
#endif

namespace rumo::platform {
namespace {

class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rumo-page-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The document played on the simulated machine, its beeper going to `listener`; returns the
// tick the render's file ends at.
std::uint64_t playDocument(const std::string& document, BeeperListener& listener) {
    SimMachine sim;
    sim.files.setCurrentDrive('C');
    sim.files.setCurrentDirectory('C', "");
    sim.files.addFile("C:\\SONG.TXT", document);
    sim.system.setCommandTail("SONG.TXT");
    sim.tone.setBeeperListener(&listener);
    Machine machine = sim.machine();
    runProgram(machine, ProgramOptions{});
    sim.tone.flushBeeperState();
    return sim.tone.tickNumber() + 1;
}

// The page's WAV of the document: its header and its samples as SaveRender hands them on.
std::vector<std::uint8_t> pageWav(const std::string& document, double volume,
                                  std::uint64_t sizeLimit) {
    std::vector<std::uint8_t> samples;
    SaveRender render(kTimerClockHz2457600, volume, [&](std::span<const std::int16_t> block) {
        appendWavSamples(samples, block);
    });
    render.finish(playDocument(document, render));
    std::vector<std::uint8_t> file =
        wavHeader(SaveRender::kSampleRateHz, render.frames(), sizeLimit);
    file.insert(file.end(), samples.begin(), samples.end());
    return file;
}

TEST(PageWav, EqualsTheNativeRenderByteForByteAlsoAsRf64) {
    const std::string document = "abc \x82\xA0\x82\xA2 \x93\xFA\x96\x7B\r\nxyz 123\r\n";
    struct Case {
        const char* name;
        double volume;
        std::uint64_t sizeLimit;
    };
    const Case cases[] = {
        {"WAV at the default volume", 0.25, SimRender::kWavSizeLimit},
        {"WAV at full volume", 1.0, SimRender::kWavSizeLimit},
        {"RF64 past a small limit", 0.25, 1000},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("native.wav");
        try {
            SimRender native(path, kTimerClockHz2457600, c.volume, c.sizeLimit);
            native.finish(playDocument(document, native));
        } catch (const SoundFileError& error) {
            GTEST_SKIP() << "no native render here: " << error.what();
        }
        const std::vector<std::uint8_t> expected = readFile(path);
        const std::vector<std::uint8_t> page = pageWav(document, c.volume, c.sizeLimit);
        ASSERT_GT(expected.size(), 44u);
        EXPECT_EQ(page.size(), expected.size());
        EXPECT_TRUE(page == expected);
    }
}

#if RUMO_HOST_FONTS
TEST(PageGlyphTable, HoldsEveryGlyphTheWindowDrawsWith) {
    std::string error;
    const std::optional<MachineFont> window = loadMachineFont(MachineFontFiles{}, error);
    if (!window) GTEST_SKIP() << error;
    const std::vector<std::uint8_t> table = glyphTableBytes(*window);
    EXPECT_EQ(table.size(), kGlyphTableBytes);
    const std::optional<MachineFont> page = machineFontFromGlyphTable(table);
    ASSERT_TRUE(page);
    for (int byte = 0; byte < 256; ++byte) {
        EXPECT_EQ(page->singleByte(static_cast<std::uint8_t>(byte)),
                  window->singleByte(static_cast<std::uint8_t>(byte)))
            << byte;
    }
    // Every code a cell can hold, the ones beyond JIS X 0208's rows among them.
    for (int j1 = 0x1F; j1 <= 0x9F; ++j1) {
        for (int j2 = 0x1F; j2 <= 0x80; ++j2) {
            const auto a = static_cast<std::uint8_t>(j1);
            const auto b = static_cast<std::uint8_t>(j2);
            EXPECT_EQ(page->jis(a, b).glyph, window->jis(a, b).glyph) << j1 << " " << j2;
            EXPECT_EQ(page->jis(a, b).halfWidth, window->jis(a, b).halfWidth) << j1 << " " << j2;
        }
    }
    EXPECT_FALSE(machineFontFromGlyphTable(std::span(table).first(table.size() - 1)));
    std::vector<std::uint8_t> damaged = table;
    damaged[0] = 'X';
    EXPECT_FALSE(machineFontFromGlyphTable(damaged));
}
#endif

}  // namespace
}  // namespace rumo::platform
