#include "player/command_line.h"

#include <charconv>
#include <functional>
#include <span>
#include <string_view>

namespace rumo {
namespace {

struct ValueOption {
    std::string_view name;
    std::function<bool(CommandLine&, const std::string&)> apply;  // false: a bad value
};

bool parseInt(const std::string& text, int low, int high, int& out) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

bool setPath(std::optional<std::string>& target, const std::string& value) {
    if (value.empty()) return false;
    target = value;
    return true;
}

// clang-format off
std::span<const ValueOption> valueOptions() {
    static const ValueOption options[] = {
        {"--render", [](CommandLine& c, const std::string& v) { return setPath(c.renderFile, v); }},
        {"--keys", [](CommandLine& c, const std::string& v) { c.keyScript = v; return true; }},
        {"--tone-log",
         [](CommandLine& c, const std::string& v) { return setPath(c.toneLogFile, v); }},
        {"--screen-dump",
         [](CommandLine& c, const std::string& v) { return setPath(c.screenDumpFile, v); }},
        {"--play", [](CommandLine& c, const std::string& v) { c.playString = v; return true; }},
        {"--printer",
         [](CommandLine& c, const std::string& v) { return setPath(c.printerFile, v); }},
        {"--sound",
         [](CommandLine& c, const std::string& v) {
             if (v == "device") c.sound = SoundMode::Device;
             else if (v == "silent") c.sound = SoundMode::Silent;
             else if (v == "off") c.sound = SoundMode::Off;
             else return false;
             return true;
         }},
        {"--encoding",
         [](CommandLine& c, const std::string& v) {
             if (v == "auto") c.encoding = platform::DocumentEncoding::Auto;
             else if (v == "shift-jis") c.encoding = platform::DocumentEncoding::ShiftJis;
             else if (v == "utf-8") c.encoding = platform::DocumentEncoding::Utf8;
             else return false;
             return true;
         }},
        {"--timer-clock",
         [](CommandLine& c, const std::string& v) {
             if (v == "2457600") c.timerClockHz = 2457600;
             else if (v == "1996800") c.timerClockHz = 1996800;
             else return false;
             return true;
         }},
        {"--esc-timeout",
         [](CommandLine& c, const std::string& v) {
             return parseInt(v, 1, 1000, c.escapeTimeoutMs);
         }},
        {"--volume",
         [](CommandLine& c, const std::string& v) {
             return parseInt(v, 0, 100, c.volumePercent);
         }},
        {"--window-scale",
         [](CommandLine& c, const std::string& v) { return parseInt(v, 1, 8, c.windowScale); }},
        {"--window-snapshot",
         [](CommandLine& c, const std::string& v) { return setPath(c.windowSnapshotFile, v); }},
        {"--window-font",
         [](CommandLine& c, const std::string& v) { return setPath(c.windowFontFile, v); }},
    };
    return options;
}
// clang-format on

const ValueOption* findValueOption(std::string_view name) {
    for (const ValueOption& option : valueOptions()) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

CommandLineResult failure(std::string message) {
    return {std::nullopt, "rumo: " + message};
}

// The one-letter flags, which may come grouped ("-hV") as getopt allows.
bool applyShortFlag(CommandLine& line, char flag) {
    switch (flag) {
        case 'h':
            line.help = true;
            return true;
        case 'V':
            line.version = true;
            return true;
        default:
            return false;
    }
}

}  // namespace

CommandLineResult parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    std::size_t index = 0;
    for (; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--") {
            ++index;
            break;
        }
        // A lone "-" is an ordinary argument, as for every getopt program.
        if (argument.size() < 2 || argument[0] != '-') break;
        if (argument[1] != '-') {
            for (std::size_t at = 1; at < argument.size(); ++at) {
                if (!applyShortFlag(line, argument[at])) {
                    return failure("unknown option '-" + std::string(1, argument[at]) +
                                   "' (see rumo --help)");
                }
            }
            continue;
        }
        if (argument == "--help") {
            line.help = true;
            continue;
        }
        if (argument == "--version") {
            line.version = true;
            continue;
        }
        if (argument == "--window") {
            line.window = true;
            continue;
        }
        if (argument == "--no-title") {
            line.title = false;
            continue;
        }
        std::string name = argument;
        std::optional<std::string> value;
        if (std::size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const ValueOption* option = findValueOption(name);
        if (option == nullptr) return failure("unknown option '" + name + "' (see rumo --help)");
        if (!value) {
            if (index + 1 >= arguments.size())
                return failure("option '" + name + "' needs a value");
            value = arguments[++index];
        }
        if (!option->apply(line, *value)) {
            return failure("bad value '" + *value + "' for option '" + name + "'");
        }
    }
    for (std::size_t rest = index; rest < arguments.size(); ++rest) {
        if (rest > index) line.commandTail += ' ';
        line.commandTail += arguments[rest];
    }
    if (line.keyScript && !line.renderFile) {
        return failure("option '--keys' works only with '--render'");
    }
    if (line.window && line.renderFile) {
        return failure("option '--window' shows a live play and does not go with '--render'");
    }
    if ((line.windowSnapshotFile || line.windowFontFile) && !line.window) {
        return failure("options '--window-snapshot' and '--window-font' work only with '--window'");
    }
    return {line, {}};
}

std::string usageText() {
    return R"(usage: rumo [OPTIONS] [--] [DOCUMENT]

Plays a Shift-JIS text document: one note per character, the text on an 80-column screen.
With no DOCUMENT rumo plays its own RUMO.DOC; a name without a dot gets ".TXT".
A host file named as the shell names it plays by its DOS name ("Long Name.txt" as
LONGNA~1.TXT); "-" reads the document from standard input, the keys from the terminal.

Keys while playing:
  Up / Down        tempo +5 / -5 (32 to 255)
  ESC              quit
  CTRL+C           break: "*Break*", then a key ends the program
  CTRL+\ or F12    the machine's STOP key (a break, like CTRL+C)
  CTRL+S           pause until the next key
  CTRL+Z           suspend (the shell's fg goes on where the play stopped)
  F11              the machine's COPY key; CTRL+F11 switches the printer echo
  Alt+key          the key with GRPH held
  In tmux, "set -s escape-time 10" lets a lone ESC through at once.

Options:
  --sound device|silent|off  sound on the audio device (default), a silent clock at the
                             same pace, or no sound at all (the text is printed at once)
  --play STRING              play one music string instead of a document
  --encoding auto|shift-jis|utf-8  how the document is read (default auto): shift-jis as
                             stored; utf-8 converted to Shift-JIS, LF line ends as CR LF;
                             auto as utf-8 when its first non-ASCII bytes are UTF-8
  --render FILE              run on the simulated machine as fast as it can and write the
                             sound to FILE (.wav .flac .ogg .opus .mp3 .aiff .aif .au
                             .caf), or its notes as a MIDI file (.mid)
  --keys SCRIPT              with --render: keys at virtual ticks, "TICK:KEY" separated by
                             blanks or commas; KEY is up down left right esc enter stop copy
                             ctrl-c ctrl-s f1..f10, one printable character, or xHH
  --tone-log FILE            write every tone event ("TICK note TICKS DIVISOR", ...) to FILE
  --screen-dump FILE         write the screen's text and attributes to FILE at the end
  --printer FILE             where the printer echo goes (otherwise it is discarded)
  --timer-clock 2457600|1996800  the interval timer's clock (default 2457600)
  --esc-timeout MS           how long a lone ESC waits for the rest of a key sequence (30)
  --volume PERCENT           the square wave's level, 0-100 (25), live and in --render
  --window                   show the machine's screen in a window of its own (SDL2's video;
                             needs a display and the font package xfonts-shinonome)
  --window-scale N           window dots per screen dot at start, 1 to 8 (default 2)
  --window-font FILE         the 16-dot JIS X 0208 font (PCF) for the window's kanji
  --window-snapshot FILE     write the window's last frame as a PNG picture at the end
  --no-title                 leave the terminal's title alone (otherwise it shows the
                             document, the tempo, a pause and a missing sound device)
  -h, --help                 this text
  -V, --version              the program's version

Exit status:
  0    the document played to its end, ESC, or a break (CTRL+C, STOP)
  1    an error was reported (a missing or empty document, ...), or an output file failed
  2    a bad command line
  255  the program could not start
  SIGTERM or SIGHUP end the play in order and then the program by that signal (the shell
  sees 128 + its number, 143 or 129); the screen's reader going away (a closed pipe on
  standard output) ends the play in order with status 0.
)";
}

}  // namespace rumo
