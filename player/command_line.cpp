#include "player/command_line.h"

#include <cassert>
#include <charconv>
#include <string_view>

#include "platform/tone_hardware.h"

namespace rumo {
namespace {

using Apply = std::function<bool(CommandLine&, const std::string&)>;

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

// A value that is one of a few words, each standing for one setting.
template <typename T>
struct Choice {
    std::string word;
    T setting;
};

template <typename T>
std::string choiceWords(const std::vector<Choice<T>>& choices) {
    std::string words;
    for (const Choice<T>& choice : choices) {
        if (!words.empty()) words += '|';
        words += choice.word;
    }
    return words;
}

template <typename T>
Apply chooseInto(T CommandLine::*member, std::vector<Choice<T>> choices) {
    return [member, choices = std::move(choices)](CommandLine& line, const std::string& value) {
        for (const Choice<T>& choice : choices) {
            if (choice.word == value) {
                line.*member = choice.setting;
                return true;
            }
        }
        return false;
    };
}

Apply pathInto(std::optional<std::string> CommandLine::*member) {
    return [member](CommandLine& line, const std::string& value) {
        return setPath(line.*member, value);
    };
}

Apply textInto(std::optional<std::string> CommandLine::*member) {
    return [member](CommandLine& line, const std::string& value) {
        line.*member = value;
        return true;
    };
}

Apply numberInto(int CommandLine::*member, int low, int high) {
    return [member, low, high](CommandLine& line, const std::string& value) {
        return parseInt(value, low, high, line.*member);
    };
}

Apply flag(bool CommandLine::*member, bool setting) {
    return [member, setting](CommandLine& line, const std::string&) {
        line.*member = setting;
        return true;
    };
}

std::vector<OptionRow> makeOptionTable() {
    using platform::DocumentEncoding;
    const std::vector<Choice<SoundMode>> sounds = {
        {"device", SoundMode::Device}, {"silent", SoundMode::Silent}, {"off", SoundMode::Off}};
    const std::vector<Choice<DocumentEncoding>> encodings = {
        {"auto", DocumentEncoding::Auto},
        {"shift-jis", DocumentEncoding::ShiftJis},
        {"utf-8", DocumentEncoding::Utf8}};
    const std::vector<Choice<unsigned>> clocks = {
        {std::to_string(platform::kTimerClockHz2457600), platform::kTimerClockHz2457600},
        {std::to_string(platform::kTimerClockHz1996800), platform::kTimerClockHz1996800}};
    // clang-format off
    return {
        {.name = "--sound", .value = choiceWords(sounds), .defaultValue = "device",
         .help = "sound on the audio device (default), a silent clock at the\n"
                 "same pace, or no sound at all (the text is printed at once)",
         .apply = chooseInto(&CommandLine::sound, sounds)},
        {.name = "--play", .value = "STRING",
         .help = "play one music string instead of a document",
         .apply = textInto(&CommandLine::playString)},
        {.name = "--encoding", .value = choiceWords(encodings), .defaultValue = "auto",
         .help = "how the document is read (default {default}): shift-jis as\n"
                 "stored; utf-8 converted to Shift-JIS, LF line ends as CR LF;\n"
                 "auto as utf-8 when its first non-ASCII bytes are UTF-8",
         .apply = chooseInto(&CommandLine::encoding, encodings)},
        {.name = "--render", .value = "FILE",
         .help = "run on the simulated machine as fast as it can and write the\n"
                 "sound to FILE (.wav .flac .ogg .opus .mp3 .aiff .aif .au\n"
                 ".caf), or its notes as a MIDI file (.mid)",
         .apply = pathInto(&CommandLine::renderFile)},
        {.name = "--keys", .value = "SCRIPT",
         .help = "with --render: keys at virtual ticks, \"TICK:KEY\" separated by\n"
                 "blanks or commas; KEY is up down left right esc enter stop copy\n"
                 "ctrl-c ctrl-s f1..f10, one printable character, or xHH",
         .apply = textInto(&CommandLine::keyScript)},
        {.name = "--tone-log", .value = "FILE",
         .help = "write every tone event (\"TICK note TICKS DIVISOR\", ...) to FILE",
         .apply = pathInto(&CommandLine::toneLogFile)},
        {.name = "--screen-dump", .value = "FILE",
         .help = "write the screen's text and attributes to FILE at the end",
         .apply = pathInto(&CommandLine::screenDumpFile)},
        {.name = "--printer", .value = "FILE",
         .help = "where the printer echo goes (otherwise it is discarded)",
         .apply = pathInto(&CommandLine::printerFile)},
        {.name = "--timer-clock", .value = choiceWords(clocks), .defaultValue = clocks[0].word,
         .help = "the interval timer's clock (default {default})",
         .apply = chooseInto(&CommandLine::timerClockHz, clocks)},
        {.name = "--esc-timeout", .value = "MS", .defaultValue = "30",
         .help = "how long a lone ESC waits for the rest of a key sequence ({default})",
         .apply = numberInto(&CommandLine::escapeTimeoutMs, 1, 1000)},
        {.name = "--volume", .value = "PERCENT",
         .defaultValue = std::to_string(platform::kDefaultVolumePercent),
         .help = "the square wave's level, 0-100 ({default}), live and in --render",
         .apply = numberInto(&CommandLine::volumePercent, 0, 100)},
        {.name = "--window",
         .help = "show the machine's screen in a window of its own (SDL2's video;\n"
                 "needs a display and the font package xfonts-shinonome)",
         .apply = flag(&CommandLine::window, true)},
        {.name = "--window-scale", .value = "N", .defaultValue = "2",
         .help = "window dots per screen dot at start, 1 to 8 (default {default})",
         .apply = numberInto(&CommandLine::windowScale, 1, 8)},
        {.name = "--window-font", .value = "FILE",
         .help = "the 16-dot JIS X 0208 font (PCF) for the window's kanji",
         .apply = pathInto(&CommandLine::windowFontFile)},
        {.name = "--window-snapshot", .value = "FILE",
         .help = "write the window's last frame as a PNG picture at the end",
         .apply = pathInto(&CommandLine::windowSnapshotFile)},
        {.name = "--no-title",
         .help = "leave the terminal's title alone (otherwise it shows the\n"
                 "document, the tempo, a pause and a missing sound device)",
         .apply = flag(&CommandLine::title, false)},
        {.name = "--help", .letter = 'h', .help = "this text",
         .apply = flag(&CommandLine::help, true)},
        {.name = "--version", .letter = 'V', .help = "the program's version",
         .apply = flag(&CommandLine::version, true)},
    };
    // clang-format on
}

const OptionRow* findOption(std::string_view name) {
    for (const OptionRow& option : commandLineOptions()) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

const OptionRow* findLetter(char letter) {
    for (const OptionRow& option : commandLineOptions()) {
        if (option.letter != 0 && option.letter == letter) return &option;
    }
    return nullptr;
}

CommandLineResult failure(std::string message) {
    return {std::nullopt, "rumo: " + message};
}

// The options' part of --help: each option's name and value, then its help text from the
// column where the help begins (or two blanks further, when the name reaches past it), its
// further lines below that column.
std::string optionsHelp() {
    constexpr std::size_t kHelpColumn = 29;
    std::string text;
    for (const OptionRow& option : commandLineOptions()) {
        std::string line = "  ";
        if (option.letter != 0) line += std::string("-") + option.letter + ", ";
        line += option.name;
        if (!option.value.empty()) line += " " + option.value;
        line += line.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "  ";
        std::string help = option.help;
        if (const std::size_t at = help.find("{default}"); at != std::string::npos) {
            help.replace(at, std::string_view("{default}").size(), option.defaultValue);
        }
        for (std::size_t start = 0;;) {
            const std::size_t end = help.find('\n', start);
            text += line + help.substr(start, end - start) + "\n";
            if (end == std::string::npos) break;
            start = end + 1;
            line = std::string(kHelpColumn, ' ');
        }
    }
    return text;
}

}  // namespace

std::span<const OptionRow> commandLineOptions() {
    static const std::vector<OptionRow> table = makeOptionTable();
    return table;
}

CommandLineResult parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (const OptionRow& option : commandLineOptions()) {
        if (option.defaultValue.empty()) continue;
        [[maybe_unused]] const bool taken = option.apply(line, option.defaultValue);
        assert(taken && "an option's default is one of its values");
    }
    std::size_t index = 0;
    for (; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--") {
            ++index;
            break;
        }
        // A lone "-" is an ordinary argument, as for every getopt program.
        if (argument.size() < 2 || argument[0] != '-') break;
        // The one-letter flags, which may come grouped ("-hV") as getopt allows.
        if (argument[1] != '-') {
            for (std::size_t at = 1; at < argument.size(); ++at) {
                const OptionRow* option = findLetter(argument[at]);
                if (option == nullptr) {
                    return failure("unknown option '-" + std::string(1, argument[at]) +
                                   "' (see rumo --help)");
                }
                option->apply(line, {});
            }
            continue;
        }
        std::string name = argument;
        std::optional<std::string> value;
        if (std::size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const OptionRow* option = findOption(name);
        // A flag takes no value: "--window=x" names no option.
        if (option == nullptr || (option->value.empty() && value)) {
            return failure("unknown option '" + name + "' (see rumo --help)");
        }
        if (option->value.empty()) {
            option->apply(line, {});
            continue;
        }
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
)" + optionsHelp() +
           R"(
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
