/*
 * Turns the program's arguments into a CommandLine or a one-line error message, and builds the
 * --help text. Both work from one table of option rows: a row holds the option's name, its help
 * and a function that checks a value and stores it in the CommandLine. Such a function returns an
 * empty string when it took the value, otherwise words saying what it accepts, which the parser
 * puts after "it takes". Parsing runs in a fixed order: the table's defaults, the options from
 * left to right, the remaining arguments as documents, and last the check for options that do not
 * go together.
 */
#include "player/command_line.h"

#include <cassert>
#include <charconv>
#include <string_view>

#include "platform/tone_hardware.h"

namespace rumo {
namespace {

using Apply = std::function<std::string(CommandLine&, const std::string&)>;

// The tempo the music starts with when no --tempo is given, and the range of its tempo
// command.
constexpr int kStartTempo = 120;
// These two bounds feed both the check of --tempo and its help row. The key list in usageText()
// spells out "32 to 255" by hand, so a change here needs one there too.
constexpr int kLowestTempo = 32;
constexpr int kHighestTempo = 255;

// Folds only ASCII A to Z, whatever the locale; other bytes, those of multi-byte characters
// included, pass unchanged.
char lowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares whole words, not beginnings: "utf" does not match "utf-8". The sizes must be found
// equal first, because the loop uses one index for both texts.
bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerCase(a[i]) != lowerCase(b[i])) return false;
    }
    return true;
}

// Writes `out` only when the whole text is a number within low to high, both included.
// numberInto() relies on this: it passes the CommandLine's member itself, which a refused value
// must leave as it was.
bool parseInt(const std::string& text, int low, int high, int& out) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Three refusals in one: no digits or a number too big for an int set `error`; trailing
    // characters leave `end` short of the text's end, as in "120x", where it stops at the x; and
    // the range is checked last. from_chars skips no leading blanks and takes no plus sign, so "
    // 120" and "+120" fail too.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

// A value that is one of a few words, each standing for one setting; other spellings people
// use for it (its aliases, separated by blanks) are taken too. Words are matched in any case.
template <typename T>
struct Choice {
    // The spelling shown in the help and in the message for a bad value; the aliases appear in
    // neither by this way.
    std::string word;
    T setting;
    // Only a view: the characters must outlive the option table, which holds copies of these
    // choices until the program ends. String literals do.
    std::string_view aliases = "";
};

// Takes one word after another off the front of the list. The words must be separated by single
// blanks: two in a row would form an empty word, which an empty value would then match.
bool isAlias(std::string_view aliases, std::string_view value) {
    while (!aliases.empty()) {
        // The last word has no blank after it, so find() gives npos and the minimum turns that
        // into the list's end.
        const std::size_t end = std::min(aliases.find(' '), aliases.size());
        if (sameWord(aliases.substr(0, end), value)) return true;
        // Drops the word and its blank. For the last word there is no blank to drop: with "utf8",
        // end is 4 and end + 1 would be 5, past the end, which remove_prefix does not allow; the
        // minimum keeps it at 4 and the loop ends.
        aliases.remove_prefix(std::min(end + 1, aliases.size()));
    }
    return false;
}

// Joins the main words without their aliases: with "|" for the value shown in the help, with ", "
// for the message that refuses a value.
template <typename T>
std::string choiceWords(const std::vector<Choice<T>>& choices, std::string_view separator) {
    std::string words;
    for (const Choice<T>& choice : choices) {
        if (!words.empty()) words += separator;
        words += choice.word;
    }
    return words;
}

// The choices are taken by value and moved into the returned function, because the lists in
// makeOptionTable() are gone by the time it is called. The first choice that matches by word or
// alias wins, so a spelling should belong to one choice only.
template <typename T>
Apply chooseInto(T CommandLine::*member, std::vector<Choice<T>> choices) {
    return [member, choices = std::move(choices)](CommandLine& line,
                                                  const std::string& value) -> std::string {
        for (const Choice<T>& choice : choices) {
            if (sameWord(choice.word, value) || isAlias(choice.aliases, value)) {
                line.*member = choice.setting;
                return {};
            }
        }
        return "one of " + choiceWords(choices, ", ");
    };
}

// Refuses only an empty name, as "--render=" gives. Nothing is opened or looked up here, so a name
// that cannot be written passes the parser.
Apply pathInto(std::optional<std::string> CommandLine::*member) {
    return [member](CommandLine& line, const std::string& value) -> std::string {
        if (value.empty()) return "a file name";
        line.*member = value;
        return {};
    };
}

// A file of a format that only one extension names.
Apply pathWithExtensionInto(std::optional<std::string> CommandLine::*member, std::string extension,
                            std::string format) {
    return [member, extension = std::move(extension), format = std::move(format)](
               CommandLine& line, const std::string& value) -> std::string {
        // The size test comes first so that the two subtractions after it cannot wrap below zero.
        // It also asks for at least one character before the extension, and the last test asks
        // that this is not a slash: "shot.PNG" passes, while ".png" and "shots/.png" are refused
        // as having no name.
        const bool named = value.size() > extension.size() &&
                           sameWord(value.substr(value.size() - extension.size()), extension) &&
                           value[value.size() - extension.size() - 1] != '/';
        if (!named) return "the name of " + format + " file, ending in " + extension;
        line.*member = value;
        return {};
    };
}

// Takes any text, the empty one included. "--play=" therefore leaves an optional that holds an
// empty string, which conflict() counts as a given option.
Apply textInto(std::optional<std::string> CommandLine::*member) {
    return [member](CommandLine& line, const std::string& value) -> std::string {
        line.*member = value;
        return {};
    };
}

Apply numberInto(int CommandLine::*member, int low, int high) {
    return [member, low, high](CommandLine& line, const std::string& value) -> std::string {
        if (parseInt(value, low, high, line.*member)) return {};
        return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    };
}

// Ignores the value, for which the parser passes an empty string. `setting` is false for options
// that switch something off, such as --no-keys and --no-title.
Apply flag(bool CommandLine::*member, bool setting) {
    return [member, setting](CommandLine& line, const std::string&) -> std::string {
        line.*member = setting;
        return {};
    };
}

// Builds the rows in the order the help shows them. An empty `value` marks a flag, which takes no
// value; an empty `defaultValue` means the parser applies nothing beforehand, so the member keeps
// what CommandLine itself starts with. A default must be a value that the row's own `apply`
// accepts, and "{default}" in a help text is replaced by it.
std::vector<OptionRow> makeOptionTable() {
    using platform::DocumentEncoding;
    using platform::OutputEncoding;
    // Each list of choices serves its row twice, for the words in the help and for the check of
    // the value, so the two cannot disagree.
    const std::vector<Choice<SoundMode>> sounds = {
        {"device", SoundMode::Device}, {"silent", SoundMode::Silent}, {"off", SoundMode::Off}};
    // The names the encodings go by elsewhere (iconv, Python, the web).
    constexpr std::string_view shiftJisAliases =
        "shift_jis shiftjis sjis s-jis cp932 ms932 windows-31j";
    constexpr std::string_view utf8Aliases = "utf8";
    const std::vector<Choice<DocumentEncoding>> encodings = {
        {"auto", DocumentEncoding::Auto},
        {"shift-jis", DocumentEncoding::ShiftJis, shiftJisAliases},
        {"utf-8", DocumentEncoding::Utf8, utf8Aliases}};
    const std::vector<Choice<OutputEncoding>> outputEncodings = {
        {"shift-jis", OutputEncoding::ShiftJis, shiftJisAliases},
        {"utf-8", OutputEncoding::Utf8, utf8Aliases}};
    // The words are made from the constants themselves. The first entry is also the option's
    // default (clocks[0] in the table), so the order matters here.
    const std::vector<Choice<unsigned>> clocks = {
        {std::to_string(platform::kTimerClockHz2457600), platform::kTimerClockHz2457600},
        {std::to_string(platform::kTimerClockHz1996800), platform::kTimerClockHz1996800}};
    // clang-format off
    return {
        {.name = "--sound", .value = choiceWords(sounds, "|"), .defaultValue = "device",
         .help = "sound on the audio device (default), a silent clock at the same pace, or "
                 "no sound at all (the text is printed at once)",
         .apply = chooseInto(&CommandLine::sound, sounds)},
        {.name = "--play", .value = "STRING",
         .help = "play one music string (T120L16O4CDEFGAB>C) instead of a document",
         .apply = textInto(&CommandLine::playString)},
        {.name = "--encoding", .value = choiceWords(encodings, "|"), .defaultValue = "auto",
         .help = "how the document is read (default {default}): shift-jis as stored; utf-8 "
                 "converted to Shift-JIS, LF line ends as CR LF; auto as utf-8 when its first "
                 "non-ASCII bytes are UTF-8 (any case; utf8, sjis, cp932 also)",
         .apply = chooseInto(&CommandLine::encoding, encodings)},
        {.name = "--output-encoding", .value = choiceWords(outputEncodings, "|"),
         .defaultValue = "shift-jis",
         .help = "how the text is written to a file or a pipe (default {default}: the "
                 "machine's bytes, CR LF line ends); utf-8 is text to read: UTF-8, LF line "
                 "ends, no escape sequences",
         .apply = chooseInto(&CommandLine::outputEncoding, outputEncodings)},
        {.name = "--tempo", .value = "N", .defaultValue = std::to_string(kStartTempo),
         .help = "the tempo the play starts with, " + std::to_string(kLowestTempo) + " to " +
                 std::to_string(kHighestTempo) + " (default {default}); Up and Down change it "
                 "by 5",
         .apply = numberInto(&CommandLine::tempo, kLowestTempo, kHighestTempo)},
        {.name = "--loop",
         .help = "play the document (or every document) again from its start until ESC",
         .apply = flag(&CommandLine::loop, true)},
        {.name = "--no-keys",
         .help = "the key polls find no key: nothing is read from standard input or the "
                 "terminal, and the document plays to its end (cron, nohup, </dev/null)",
         .apply = flag(&CommandLine::keys, false)},
        {.name = "--render", .value = "FILE",
         .help = "run on the simulated machine as fast as it can and write the sound to "
                 "FILE (.wav .flac .ogg .opus .mp3 .aiff .aif .au .caf), or its notes as a "
                 "MIDI file (.mid)",
         .apply = pathInto(&CommandLine::renderFile)},
        {.name = "--keys", .value = "SCRIPT",
         .help = "with --render: keys at virtual ticks, \"TICK:KEY\" separated by blanks or "
                 "commas; KEY is up down left right esc enter stop copy ctrl-c ctrl-s "
                 "f1..f10, one printable character, or xHH",
         .apply = textInto(&CommandLine::keyScript)},
        {.name = "--tone-log", .value = "FILE",
         .help = "write every tone event (\"TICK note TICKS DIVISOR\", ...) to FILE",
         .apply = pathInto(&CommandLine::toneLogFile)},
        {.name = "--screen-dump", .value = "FILE",
         .help = "write the screen's text and attributes to FILE at the end",
         .apply = pathInto(&CommandLine::screenDumpFile)},
        {.name = "--printer", .value = "FILE",
         .help = "where the printer echo (CTRL+F11) goes; otherwise it is discarded",
         .apply = pathInto(&CommandLine::printerFile)},
        {.name = "--timer-clock", .value = choiceWords(clocks, "|"),
         .defaultValue = clocks[0].word,
         .help = "the interval timer's clock in Hz (default {default})",
         .apply = chooseInto(&CommandLine::timerClockHz, clocks)},
        {.name = "--esc-timeout", .value = "MS", .defaultValue = "30",
         .help = "how long a lone ESC waits for the rest of a key sequence, 1 to 1000 ms "
                 "(default {default})",
         .apply = numberInto(&CommandLine::escapeTimeoutMs, 1, 1000)},
        {.name = "--volume", .value = "PERCENT",
         .defaultValue = std::to_string(platform::kDefaultVolumePercent),
         .help = "the square wave's level, 0-100 ({default}), live and in --render",
         .apply = numberInto(&CommandLine::volumePercent, 0, 100)},
        {.name = "--window",
         .help = "show the machine's screen in a window of its own (SDL2's video; needs a "
                 "display and the font package xfonts-shinonome)",
         .apply = flag(&CommandLine::window, true)},
        {.name = "--window-scale", .value = "N", .defaultValue = "2",
         .help = "window dots per screen dot at start, 1 to 8 (default {default})",
         .apply = numberInto(&CommandLine::windowScale, 1, 8)},
        {.name = "--window-font", .value = "FILE",
         .help = "the 16-dot JIS X 0208 font (PCF) for the window's kanji",
         .apply = pathInto(&CommandLine::windowFontFile)},
        {.name = "--window-snapshot", .value = "FILE",
         .help = "write the window's last frame to FILE at the end, a PNG picture",
         .apply = pathWithExtensionInto(&CommandLine::windowSnapshotFile, ".png", "a PNG")},
        {.name = "--no-title",
         .help = "leave the terminal's title alone (otherwise it shows the document, the "
                 "tempo, a pause and a missing sound device)",
         .apply = flag(&CommandLine::title, false)},
        {.name = "--help", .letter = 'h', .help = "this text",
         .apply = flag(&CommandLine::help, true)},
        {.name = "--version", .letter = 'V', .help = "the program's version",
         .apply = flag(&CommandLine::version, true)},
    };
    // clang-format on
}

// The name must match exactly, dashes and case included; there are no abbreviations. The pointer
// leads into the one static table and stays valid while the program runs.
const OptionRow* findOption(std::string_view name) {
    for (const OptionRow& option : commandLineOptions()) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// A letter of 0 marks a row without one. Without that test, a NUL character in an argument would
// match the first such row.
const OptionRow* findLetter(char letter) {
    for (const OptionRow& option : commandLineOptions()) {
        if (option.letter != 0 && option.letter == letter) return &option;
    }
    return nullptr;
}

// The empty optional tells the caller that there is no usable command line, only the message.
CommandLineResult failure(std::string message) {
    return {std::nullopt, "rumo: " + message};
}

// The text broken into lines of at most `width` columns at its blanks; a word longer than a
// line stands alone on one.
std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    // `at` moves past the word and its blank before anything else happens, so the loop also
    // advances over empty words. After the last word it is one past the text's size, which ends
    // the loop.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        // Several blanks in a row give empty words here; skipping them makes the run count as one
        // blank.
        if (word.empty()) continue;
        // The 1 is the blank before the word. With a width of 51, a line of 45 takes a word of 5
        // (45 + 1 + 5 = 51), but a word of 6 begins a new line. An empty line takes its word
        // whatever the length, so no empty line is ever stored.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The options' part of --help: each option's name and value, then its help text from the
// column where the help begins, wrapped to the 80 columns of the program's own screen, its
// further lines below that column. A name that reaches the column has its help below it.
std::string optionsHelp() {
    constexpr std::size_t kHelpColumn = 29;
    constexpr std::size_t kWidth = 80;
    std::string text;
    for (const OptionRow& option : commandLineOptions()) {
        std::string line = "  ";
        if (option.letter != 0) line += std::string("-") + option.letter + ", ";
        line += option.name;
        if (!option.value.empty()) line += " " + option.value;
        // At least two blanks must separate the name from its help. "  --sound device|silent|off"
        // is 27 long and just fits (27 + 2 = 29); "  --encoding auto|shift-jis|utf-8" is 33 long
        // and gets a line to itself.
        if (line.size() + 2 <= kHelpColumn) {
            line += std::string(kHelpColumn - line.size(), ' ');
        } else {
            text += line + "\n";
            line = std::string(kHelpColumn, ' ');
        }
        std::string help = option.help;
        // Done before the wrapping, so that the lines are measured with the real default in them.
        // Only the first "{default}" of a help text is replaced.
        if (const std::size_t at = help.find("{default}"); at != std::string::npos) {
            help.replace(at, std::string_view("{default}").size(), option.defaultValue);
        }
        // `line` holds the name for the first part and blanks for the later ones. A name that fits
        // beside its help is written only along with that first part, so a row needs a help text
        // to appear at all.
        for (const std::string& part : wrapped(help, kWidth - kHelpColumn)) {
            text += line + part + "\n";
            line = std::string(kHelpColumn, ' ');
        }
    }
    return text;
}

// The combinations of options that mean nothing together, each refused with its reason.
std::optional<std::string> conflict(const CommandLine& line) {
    // The checks stop at the first that applies, so their order decides which reason the user
    // reads: a --play string given with both --loop and "--sound off" is told about the sound.
    if (line.keyScript && !line.renderFile) {
        return "option '--keys' works only with '--render'";
    }
    if (line.window && line.renderFile) {
        return "option '--window' shows a live play and does not go with '--render'";
    }
    if ((line.windowSnapshotFile || line.windowFontFile) && !line.window) {
        return "options '--window-snapshot' and '--window-font' work only with '--window'";
    }
    // Only `Off` is refused; "--sound silent" with --play is let through.
    if (line.playString && line.sound == SoundMode::Off) {
        return "option '--play' plays music, which '--sound off' turns off";
    }
    if (line.loop && line.playString) {
        return "option '--loop' plays documents again, not a '--play' string";
    }
    if (!line.keys && line.keyScript) {
        return "options '--no-keys' and '--keys' contradict each other";
    }
    if (!line.keys && line.window) {
        return "option '--no-keys' does not go with '--window', whose keys are its own";
    }
    return std::nullopt;
}

}  // namespace

// The table is built on the first call and kept to the end of the program, which is what keeps the
// returned span and the pointers from findOption() and findLetter() valid.
std::span<const OptionRow> commandLineOptions() {
    static const std::vector<OptionRow> table = makeOptionTable();
    return table;
}

CommandLineResult parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    // The defaults go through the same functions as the user's values, and before them, since a
    // later value simply overwrites an earlier one. For the same reason the last of a repeated
    // option wins.
    for (const OptionRow& option : commandLineOptions()) {
        if (option.defaultValue.empty()) continue;
        // The call stands outside the assert because a build with NDEBUG drops the assert's whole
        // expression, and the defaults would then not be set.
        [[maybe_unused]] const std::string refused = option.apply(line, option.defaultValue);
        assert(refused.empty() && "an option's default is one of its values");
    }
    // Declared outside the loop because it is needed after it: wherever the loop stops, it is the
    // index of the first document.
    std::size_t index = 0;
    for (; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--") {
            // Steps over the "--" itself so that it does not become a document. What follows is
            // taken as documents even when it begins with a dash.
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
                // The result is not looked at and no value can be given this way, so a row with a
                // letter has to be a flag.
                option->apply(line, {});
            }
            continue;
        }
        std::string name = argument;
        std::optional<std::string> value;
        // Splits at the first equals sign, so a value may contain more of them: "--render=a=b.wav"
        // names the file "a=b.wav". With "--render=" the value is present but empty, and the next
        // argument is not taken in its place.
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
        // Without an equals sign the next argument is the value, whatever it looks like: "--render
        // --loop" names a file "--loop". Advancing the index keeps the main loop from reading it
        // again as an option.
        if (!value) {
            if (index + 1 >= arguments.size())
                return failure("option '" + name + "' needs a value (" + option->value + ")");
            value = arguments[++index];
        }
        // For "--tempo 300" this gives "bad value '300' for option '--tempo': it takes a whole
        // number from 32 to 255".
        if (const std::string takes = option->apply(line, *value); !takes.empty()) {
            return failure("bad value '" + *value + "' for option '" + name + "': it takes " +
                           takes);
        }
    }
    // The index is at most the number of arguments, also when "--" came last; the list of
    // documents is then empty.
    line.documents.assign(arguments.begin() + static_cast<std::ptrdiff_t>(index), arguments.end());
    // The same arguments once more as one text, joined by single blanks with none in front. An
    // argument that itself contains a blank can no longer be told apart here, but it stays whole
    // in `documents`.
    for (std::size_t rest = index; rest < arguments.size(); ++rest) {
        if (rest > index) line.commandTail += ' ';
        line.commandTail += arguments[rest];
    }
    // Checked only now, since the options may come in any order and a later one can supply what an
    // earlier one needs, as in "--keys SCRIPT --render FILE".
    if (const std::optional<std::string> reason = conflict(line)) return failure(*reason);
    return {line, {}};
}

std::string usageText() {
    return R"(usage: rumo [OPTIONS] [--] [DOCUMENT...]

Plays a text document, UTF-8 or Shift-JIS, as square-wave music: one note for
each character, the text on the machine's 80-column screen. With no DOCUMENT it
plays its own RUMO.DOC. Files named as the shell names them play one after
another ("Long Name.txt" by its DOS name LONGNA~1.TXT); anything else is one DOS
name, and one without a dot gets ".TXT". "-" reads the document from standard
input, the keys then from the terminal.

Keys while playing:
  Up / Down        tempo +5 / -5 (32 to 255)
  ESC              quit (every document)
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
An error report on the screen also gets one line on standard error after the end
(in Japanese when the locale's language is Japanese).

Exit status:
  0    the document played to its end, ESC, a break (CTRL+C, STOP), or the
       reader of standard output gone (a closed pipe)
  1    an error report (a missing or empty document, ...), or an output file
       that could not be written in full
  2    a bad command line, or an output file that cannot be written at all
  Of several documents the status is the worst one's.
  255  the program could not start
  SIGTERM or SIGHUP (or a terminal that went away) end the play in order and
  then the program by that signal: the shell sees 128 + its number (143, 129).
)";
}

}  // namespace rumo
