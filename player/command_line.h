#pragma once
// The program's command line: rumo [OPTIONS] [--] [DOCUMENT]. Long options start with "--",
// the one-letter flags (-h, -V) with "-" and may be grouped; options end at the first argument
// that is neither (a lone "-" included), or at "--". The remaining arguments are the documents:
// joined by single blanks they are the command tail the program reads its document name from
// (the runs play them one by one instead when each names a host file).
//
// Every option is one row of the option table: its name, its value, its default and its help
// text, and how its value is taken. The parser, the defaults and --help all read the table.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/document_encoding.h"
#include "platform/output_encoding.h"

namespace rumo {

enum class SoundMode { Device, Silent, Off };

// What the command line asks for. parseCommandLine gives each option its default from the
// option table first, so the members here hold no defaults of their own.
struct CommandLine {
    std::optional<std::string> renderFile;
    std::optional<std::string> keyScript;
    std::optional<std::string> toneLogFile;
    std::optional<std::string> screenDumpFile;
    std::optional<std::string> playString;
    std::optional<std::string> printerFile;
    SoundMode sound{};
    platform::DocumentEncoding encoding{};
    platform::OutputEncoding outputEncoding{};
    // The tempo the play starts with (the music's tempo command takes 32 to 255).
    int tempo = 0;
    // Plays the document (or the documents) again from the start until ESC.
    bool loop = false;
    // The key polls find no key: nothing is read from standard input or the terminal.
    bool keys = true;
    unsigned timerClockHz = 0;
    int escapeTimeoutMs = 0;
    // The square wave's level, 0-100 % of the synthesizer's full amplitude, live and in
    // renders alike.
    int volumePercent = 0;
    // The screen in a window of its own instead of the terminal.
    bool window = false;
    int windowScale = 0;
    std::optional<std::string> windowSnapshotFile;
    std::optional<std::string> windowFontFile;
    bool title = true;  // the status in the terminal's title
    bool help = false;
    bool version = false;
    std::string commandTail;
    // The arguments after the options, one by one (the tail is them joined).
    std::vector<std::string> documents;
};

// One option of the command line.
struct OptionRow {
    std::string name;  // "--sound"
    char letter = 0;   // its one-letter form ('h' for -h), or 0; only flags have one
    // What its value looks like ("FILE", "device|silent|off"); empty for a flag, which takes
    // none.
    std::string value{};
    // The value it has when the command line does not give it, taken as if it did; empty
    // for none.
    std::string defaultValue{};
    // The help text, wrapped by --help to its column; "{default}" shows the default.
    std::string help{};
    // Takes the value (empty for a flag) into the command line. For a bad value it returns
    // what the option takes ("a number from 0 to 100"); empty when the value was taken.
    std::function<std::string(CommandLine& line, const std::string& value)> apply{};
};

// The option table, in the order --help lists it.
std::span<const OptionRow> commandLineOptions();

struct CommandLineResult {
    std::optional<CommandLine> commandLine;
    std::string error;  // one line, set when commandLine is empty
};

CommandLineResult parseCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
std::string usageText();

}  // namespace rumo
