#pragma once
// The program's command line: rumo [OPTIONS] [--] [DOCUMENT]. Long options start with "--",
// the one-letter flags (-h, -V) with "-" and may be grouped; options end at the first argument
// that is neither (a lone "-" included), or at "--". The remaining arguments, joined by single
// blanks, are the command tail the program reads its document name from.

#include <optional>
#include <string>
#include <vector>

#include "platform/common/text_conversion.h"

namespace rumo {

enum class SoundMode { Device, Silent, Off };

struct CommandLine {
    std::optional<std::string> renderFile;
    std::optional<std::string> keyScript;
    std::optional<std::string> toneLogFile;
    std::optional<std::string> screenDumpFile;
    std::optional<std::string> playString;
    std::optional<std::string> printerFile;
    SoundMode sound = SoundMode::Device;
    platform::DocumentEncoding encoding = platform::DocumentEncoding::Auto;
    unsigned timerClockHz = 2457600;
    int escapeTimeoutMs = 30;
    // The square wave's level, 0-100 % of the synthesizer's full amplitude, live and in
    // renders alike. The default is an ordinary listening level (see README).
    static constexpr int kDefaultVolumePercent = 25;
    int volumePercent = kDefaultVolumePercent;
    // The screen in a window of its own instead of the terminal.
    bool window = false;
    int windowScale = 2;
    std::optional<std::string> windowSnapshotFile;
    std::optional<std::string> windowFontFile;
    bool title = true;  // the status in the terminal's title
    bool help = false;
    bool version = false;
    std::string commandTail;
};

struct CommandLineResult {
    std::optional<CommandLine> commandLine;
    std::string error;  // one line, set when commandLine is empty
};

CommandLineResult parseCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
std::string usageText();

}  // namespace rumo
