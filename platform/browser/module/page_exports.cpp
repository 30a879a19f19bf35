// The functions the page's module offers its scripts: a play on the machine in a browser (the
// player's worker), a save on the simulated machine (the save's worker), and the display that
// draws the screen (the page itself).

#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "music/midi_export.h"
#include "music/tone_log.h"
#include "platform/browser/browser_machine.h"
#include "platform/browser/glyph_table.h"
#include "platform/browser/module/page_link_js.h"
#include "platform/browser/page_document_name.h"
#include "platform/browser/save_render.h"
#include "platform/browser/wav_file.h"
#include "platform/common/console_driver.h"
#include "platform/common/screen_dump.h"
#include "platform/display/screen_raster.h"
#include "platform/sim/sim_machine.h"
#include "player/program.h"

namespace rumo::platform {
namespace {

// What the page passes for `flags`.
constexpr int kKeepRecords = 1;  // hand back the tone log, the screen dump and the keys
// What the page passes for the save's `format`.
constexpr int kSaveMidi = 1;

// The document the page plays: the program's own without a name (its command tail is empty, as
// when rumo is given no document), else the named file under its DOS name.
PageDocumentName documentNamed(const char* utf8Name) {
    const std::string name = utf8Name != nullptr ? utf8Name : "";
    if (name.empty()) return {.dosName = "RUMO.DOC", .commandTail = ""};
    return pageDocumentName(name);
}

std::uint32_t timerClock(int hz) {
    return hz == static_cast<int>(kTimerClockHz1996800) ? kTimerClockHz1996800
                                                        : kTimerClockHz2457600;
}

std::string utf8Of(const ByteString& shiftJis) {
    ConsoleTextToUtf8 text;
    std::string utf8;
    for (const char byte : shiftJis.view()) utf8 += text.convert(static_cast<std::uint8_t>(byte));
    return utf8;
}

// Reports a save's progress every so often, at the tone events the program makes.
class SaveProgress : public ToneEventSink {
  public:
    SaveProgress(BrowserFiles& files, ToneEventSink* next) : files_(files), next_(next) {}
    void onToneEvent(const ToneEvent& event) override {
        if (next_ != nullptr) next_->onToneEvent(event);
        const double nowMs = emscripten_get_now();
        if (nowMs - reportedMs_ < 100) return;
        reportedMs_ = nowMs;
        reportProgress(files_.readFraction());
    }

  private:
    BrowserFiles& files_;
    ToneEventSink* next_;
    double reportedMs_ = 0;
};

struct PageDisplay {
    explicit PageDisplay(MachineFont machineFont) : font(std::move(machineFont)), raster(font) {}
    MachineFont font;
    ScreenRaster raster;
};

}  // namespace
}  // namespace rumo::platform

using namespace rumo;
using namespace rumo::platform;

extern "C" {

// Plays the document (RUMO.DOC for an empty name) at the volume (0 to 100) on the machine in a
// browser, over the worker's page link. Returns the program's exit status.
EMSCRIPTEN_KEEPALIVE int rumo_play(const char* utf8Name, int volumePercent, int timerClockHz,
                                   int flags) {
    const PageDocumentName name = documentNamed(utf8Name);
    JsPageLink link;
    JsPageDocument document;
    BrowserMachine machine(link, document,
                           {.commandTail = name.commandTail,
                            .documentName = name.dosName,
                            .timerClockHz = timerClock(timerClockHz),
                            .volume = volumePercent / 100.0});
    const bool keep = (flags & kKeepRecords) != 0;
    std::ostringstream log;
    ToneLogWriter writer(log);
    std::string dump;
    ProgramOptions options;
    if (keep) {
        options.toneLog = &writer;
        options.screenDump = [&dump](const TextMemory& memory, int lines) {
            dump = screenDump(memory, lines);
        };
    }
    options.playStatus = [&machine](const ByteString& document, int tempo) {
        machine.setPlayStatus(utf8Of(document), tempo);
    };
    options.pauseStatus = [&machine](bool paused) { machine.setPaused(paused); };
    const int exitCode = machine.run([&](Machine& on) { return runProgram(on, options); });
    if (keep) {
        giveToPage(PageResult::ToneLog, log.str());
        giveToPage(PageResult::ScreenDump, dump);
        // One line a key: its tick, its kind (1 a key, 2 text), the modifiers, and its text.
        std::string keys;
        for (const PressedKey& key : machine.pressedKeys()) {
            keys += std::to_string(key.tick) + " " +
                    std::to_string(static_cast<int>(key.record.kind)) + " " +
                    std::to_string(key.record.modifiers) + " " + key.record.text + "\n";
        }
        giveToPage(PageResult::PressedKeys, keys);
    }
    return exitCode;
}

// Renders the whole document as the native --render does, as a WAV file or (format 1) a MIDI
// file, handing its blocks to the save's worker. Returns the program's exit status.
EMSCRIPTEN_KEEPALIVE int rumo_save(const char* utf8Name, int volumePercent, int timerClockHz,
                                   int format) {
    const PageDocumentName name = documentNamed(utf8Name);
    const std::uint32_t clockHz = timerClock(timerClockHz);
    JsPageDocument document;
    BrowserFiles files(name.dosName, document);
    SimMachine sim(clockHz);
    sim.system.setCommandTail(name.commandTail);
    std::optional<MidiExport> midi;
    std::optional<SaveRender> render;
    std::vector<std::uint8_t> block;
    if (format == kSaveMidi) {
        midi.emplace(clockHz, timerClocksPerTick(clockHz));
    } else {
        render.emplace(
            clockHz, volumePercent / 100.0, [&block](std::span<const std::int16_t> samples) {
                block.clear();
                appendWavSamples(block, samples);
                giveToPage(
                    PageResult::SaveBlock,
                    std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
            });
        sim.tone.setBeeperListener(&*render);
    }
    SaveProgress progress(files, midi ? &*midi : nullptr);
    ProgramOptions options;
    options.toneLog = &progress;
    Machine machine = sim.machine(&files);
    const int exitCode = runProgram(machine, options);
    if (midi) {
        giveToPage(PageResult::SaveBlock, midi->finish(sim.tone.tickNumber()));
    } else {
        sim.tone.flushBeeperState();
        render->finish(sim.tone.tickNumber() + 1);
        const std::vector<std::uint8_t> header =
            wavHeader(SaveRender::kSampleRateHz, render->frames());
        giveToPage(PageResult::SaveHeader,
                   std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
    }
    reportProgress(1);
    return exitCode;
}

// The display of a glyph table (platform/browser/glyph_table.h), or null when the bytes are none.
EMSCRIPTEN_KEEPALIVE void* rumo_display_new(const std::uint8_t* table, int length) {
    std::optional<MachineFont> font =
        machineFontFromGlyphTable(std::span(table, static_cast<std::size_t>(length)));
    if (!font) return nullptr;
    return new PageDisplay(std::move(*font));
}

// Draws the screen (three bytes a cell, as the player's worker hands it over) and returns the
// rows of cells that changed, first * 256 + last, or -1 when none did.
EMSCRIPTEN_KEEPALIVE int rumo_display_draw(void* display, const std::uint8_t* cells, int lines,
                                           int cursorAddress, int cursorShown, int blinkOn) {
    TextMemory memory{};
    for (std::size_t index = 0; index < memory.size(); ++index) {
        memory[index].character =
            static_cast<std::uint16_t>(cells[3 * index] | cells[3 * index + 1] << 8);
        memory[index].attribute = cells[3 * index + 2];
    }
    const RasterFrame frame{.lines = lines,
                            .cursorAddress = cursorAddress,
                            .cursorShown = cursorShown != 0,
                            .blinkOn = blinkOn != 0};
    const std::optional<ChangedRows> changed =
        static_cast<PageDisplay*>(display)->raster.draw(memory, frame);
    if (!changed) return -1;
    return changed->first * 256 + changed->last;
}

// The display's dots, 640 a row, each a palette index.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* rumo_display_dots(void* display) {
    return static_cast<PageDisplay*>(display)->raster.dots().data();
}

// The palette: red, green and blue of each of the eight colours.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* rumo_display_palette() {
    static const std::array<std::uint8_t, 3 * kPaletteSize> palette = [] {
        std::array<std::uint8_t, 3 * kPaletteSize> bytes{};
        for (std::size_t index = 0; index < kPaletteSize; ++index) {
            bytes[3 * index] = kPalette[index].red;
            bytes[3 * index + 1] = kPalette[index].green;
            bytes[3 * index + 2] = kPalette[index].blue;
        }
        return bytes;
    }();
    return palette.data();
}

}  // extern "C"
