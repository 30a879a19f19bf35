/*
 * Pins down what parseCommandLine makes of an argument list: option values, defaults, the
 * documents and the tail that follow the options, and the exact wording of refusals. A result
 * holds either a commandLine or an error, so tests that expect success usually assert the first
 * before they read through it. Further tests hold the help text to the width of the screen and
 * compare the option table with the manual and the README, which are read from the source tree at
 * run time. One test covers the conversion of the tail to Shift-JIS.
 */
#include "player/command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/common/text_conversion.h"

namespace rumo {
namespace {

// The tail is the remaining arguments joined by single spaces. The first "--" ends the options and
// is dropped, so "-- --sound" leaves "--sound", while a lone "-" counts as an ordinary argument
// and stays in the tail. Once "song" has been seen, a later "--sound off" is just more tail.
TEST(CommandLine, OptionsEndAtTheFirstOtherArgumentAndTheRestIsTheTail) {
    struct Case {
        std::vector<std::string> arguments;
        std::string tail;
    };
    // clang-format off
    const Case cases[] = {
        {{}, ""},
        {{"song"}, "song"},
        {{"a", "b"}, "a b"},
        {{"--sound", "off", "my", "song.txt"}, "my song.txt"},
        {{"--", "--sound"}, "--sound"},
        {{"--sound=silent", "--", "x"}, "x"},
        {{"song", "--sound", "off"}, "song --sound off"},
        {{"-h", "--sound", "off", "-V", "song"}, "song"},
        {{"-", "song"}, "- song"},
        {{"--", "-h"}, "-h"},
        {{"song", "-h"}, "song -h"},
    };
    // clang-format on
    for (const Case& c : cases) {
        CommandLineResult result = parseCommandLine(c.arguments);
        // The assertion leaves the test on failure, which keeps the next line from reading through
        // an empty result. The message prints only the error because the first row has no
        // arguments to name.
        ASSERT_TRUE(result.commandLine) << result.error;
        EXPECT_EQ(result.commandLine->commandTail, c.tail);
    }
}

// Letters can share one dash, so "-hV" sets both flags. A flag after "doc" or after "--" belongs
// to the tail and must leave both false.
TEST(CommandLine, ShortAndLongFlagsInAnyOrderBeforeTheDocument) {
    struct Case {
        std::vector<std::string> arguments;
        bool help;
        bool version;
    };
    // clang-format off
    const Case cases[] = {
        {{"-h"},                          true,  false},
        {{"-V"},                          false, true},
        {{"--help"},                      true,  false},
        {{"--version"},                   false, true},
        {{"-hV"},                         true,  true},
        {{"--sound", "off", "-V", "doc"}, false, true},
        {{"-V", "--sound=off", "-h"},     true,  true},
        {{"doc", "-h"},                   false, false},
        {{"--", "-V"},                    false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        CommandLineResult result = parseCommandLine(c.arguments);
        ASSERT_TRUE(result.commandLine) << c.arguments[0] << ": " << result.error;
        EXPECT_EQ(result.commandLine->help, c.help) << c.arguments[0];
        EXPECT_EQ(result.commandLine->version, c.version) << c.arguments[0];
    }
}

// A value may follow as the next argument or after an equals sign, and the two forms mix freely in
// one call. "--volume=0" also shows that zero is accepted as a value and does not fall back to the
// default of 25.
TEST(CommandLine, ValuesAreTakenInBothForms) {
    CommandLineResult result = parseCommandLine(
        {"--render", "out.wav", "--keys=10:up,20:esc", "--sound", "silent", "--timer-clock",
         "1996800", "--tone-log", "t.log", "--screen-dump=s.txt", "--play", "CDE", "--volume=0"});
    ASSERT_TRUE(result.commandLine) << result.error;
    // The reference points into result, so result has to stay a named variable for as long as line
    // is used.
    const CommandLine& line = *result.commandLine;
    EXPECT_EQ(line.renderFile, "out.wav");
    EXPECT_EQ(line.keyScript, "10:up,20:esc");
    EXPECT_EQ(line.sound, SoundMode::Silent);
    EXPECT_EQ(line.timerClockHz, 1996800u);
    EXPECT_EQ(line.toneLogFile, "t.log");
    EXPECT_EQ(line.screenDumpFile, "s.txt");
    EXPECT_EQ(line.playString, "CDE");
    EXPECT_EQ(line.volumePercent, 0);
}

// Covers unknown names, missing and empty values, values out of range and words where a number
// belongs. "-help" is refused as well: with one dash it is read as a group of letters, not as the
// long option.
TEST(CommandLine, BadOptionsGiveOneLineMessages) {
    // clang-format off
    const std::vector<std::string> cases[] = {
        {"--loud"},           {"--sound", "loud"}, {"--sound"},
        {"--timer-clock", "8000000"}, {"--keys", "1:up"}, {"--esc-timeout", "0"},
        {"--render="},        {"-x"},              {"-hx"},
        {"-help"},          {"--encoding", "latin1"},
        {"--volume", "101"}, {"--volume", "-1"}, {"--volume", "loud"},
    };
    // clang-format on
    for (const auto& arguments : cases) {
        CommandLineResult result = parseCommandLine(arguments);
        EXPECT_FALSE(result.commandLine) << arguments[0];
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the message begins with the prefix.
        EXPECT_EQ(result.error.rfind("rumo: ", 0), 0u) << result.error;
        EXPECT_EQ(result.error.find('\n'), std::string::npos);
    }
    // In a group of letters the message names the one that is unknown, here "-x", and not the
    // whole argument "-hx".
    EXPECT_EQ(parseCommandLine({"-hx"}).error, "rumo: unknown option '-x' (see rumo --help)");
}

TEST(CommandLine, TheEncodingIsAutoUnlessNamed) {
    using platform::DocumentEncoding;
    EXPECT_EQ(parseCommandLine({"a"}).commandLine->encoding, DocumentEncoding::Auto);
    EXPECT_EQ(parseCommandLine({"--encoding", "shift-jis", "a"}).commandLine->encoding,
              DocumentEncoding::ShiftJis);
    EXPECT_EQ(parseCommandLine({"--encoding=utf-8", "a"}).commandLine->encoding,
              DocumentEncoding::Utf8);
    EXPECT_EQ(parseCommandLine({"--encoding=auto"}).commandLine->encoding, DocumentEncoding::Auto);
}

// ASCII passes through unchanged, valid UTF-8 is converted (E3 81 82 becomes 82 A0), and a tail
// that is not valid UTF-8 keeps its bytes.
TEST(CommandLine, TheTailReachesTheSystemInShiftJis) {
    EXPECT_EQ(platform::commandTailToShiftJis("song.txt"), "song.txt");
    EXPECT_EQ(platform::commandTailToShiftJis("\xE3\x81\x82.txt"), "\x82\xA0.txt");  // hiragana a
    // The literals are split because a hex escape takes every hex digit that follows it: written
    // together, the "b" would become part of the escape.
    EXPECT_EQ(platform::commandTailToShiftJis("a\xFF"
                                              "b"),
              "a\xFF"
              "b");  // not UTF-8: kept
}

// RUMO_SOURCE_DIR must be defined by the build as a string literal. A file that cannot be opened
// gives an empty text, which then shows up as an empty set of names in the comparison with the
// table.
std::string sourceFile(const std::string& name) {
    std::ifstream file(std::string(RUMO_SOURCE_DIR) + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each option's names as they are written: "--sound", and "-h" for a flag with a letter.
std::set<std::string> tableNames() {
    std::set<std::string> names;
    for (const OptionRow& option : commandLineOptions()) {
        names.insert(option.name);
        // A letter of 0 marks an option that has only its long name.
        if (option.letter != 0) names.insert(std::string("-") + option.letter);
    }
    return names;
}

// The options the manual's OPTIONS section describes: the words that start with a dash on
// the line after each ".TP" (".BR \-\-sound " " device ...", ".BR \-h ", " \-\-help").
std::set<std::string> manualNames() {
    std::istringstream manual(sourceFile("doc/rumo.1"));
    std::set<std::string> names;
    bool inOptions = false;
    bool afterParagraphTag = false;
    for (std::string line; std::getline(manual, line);) {
        // Each section heading switches the flag on or off, so tags in the sections after OPTIONS
        // are ignored.
        if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
        if (inOptions && afterParagraphTag) {
            std::istringstream words(line);
            for (std::string word; words >> word;) {
                // Splitting at blanks leaves macro names, quote marks and value names among the
                // words; only those starting with an escaped dash are options. From ".BR \-h ", "
                // \-\-help" just the second and the last word remain.
                if (word.rfind("\\-", 0) != 0) continue;
                std::string name;
                for (std::size_t at = 0; at < word.size(); ++at) {
                    // Dropping the backslashes turns "\-\-sound" into "--sound", the spelling used
                    // in the table.
                    if (word[at] != '\\') name += word[at];
                }
                // The bare "--" is the marker that ends the options, not an option, so it must not
                // count as a name.
                if (name != "--") names.insert(name);
            }
        }
        // Set after the line has been handled, so that the flag applies to the following line and
        // not to the ".TP" itself.
        afterParagraphTag = line == ".TP";
    }
    return names;
}

// The options README's option table names: the first word of each code span in its rows.
std::set<std::string> readmeNames() {
    std::istringstream readme(sourceFile("README.md"));
    std::set<std::string> names;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("| `-", 0) != 0) continue;
        // The search starts at 2 to step over the bar that opens the row. Limiting the text to the
        // first cell keeps options mentioned in a description from being counted as rows of their
        // own.
        const std::string firstCell = line.substr(0, line.find(" | ", 2));
        for (std::size_t at = firstCell.find('`'); at != std::string::npos;) {
            const std::size_t end = firstCell.find('`', at + 1);
            // A backtick without a partner ends the row, since there is no span left to cut out.
            if (end == std::string::npos) break;
            const std::string span = firstCell.substr(at + 1, end - at - 1);
            // A span such as "--tempo N" yields "--tempo"; one without a blank is taken whole,
            // because substr accepts npos as a length.
            names.insert(span.substr(0, span.find(' ')));
            at = firstCell.find('`', end + 1);
        }
    }
    return names;
}

// Comparing whole sets catches both directions: an option that a document leaves out, and one it
// still describes after the table has dropped it. A new option therefore has to be added to both
// documents along with the table.
TEST(CommandLine, TheManualAndTheReadmeDescribeExactlyTheOptionsOfTheTable) {
    const std::set<std::string> table = tableNames();
    // Without this floor, an empty table would match documents that could not be read, and the
    // test would pass having compared nothing.
    ASSERT_GT(table.size(), 10u);
    EXPECT_EQ(manualNames(), table) << "doc/rumo.1's OPTIONS against the option table";
    EXPECT_EQ(readmeNames(), table) << "README's option table against the option table";
}

TEST(CommandLine, AnOptionNotGivenHasItsDefault) {
    const CommandLineResult result = parseCommandLine({"song"});
    ASSERT_TRUE(result.commandLine) << result.error;
    const CommandLine& line = *result.commandLine;
    EXPECT_EQ(line.sound, SoundMode::Device);
    EXPECT_EQ(line.encoding, platform::DocumentEncoding::Auto);
    EXPECT_EQ(line.timerClockHz, 2457600u);
    EXPECT_EQ(line.escapeTimeoutMs, 30);
    EXPECT_EQ(line.volumePercent, 25);
    EXPECT_EQ(line.windowScale, 2);
    EXPECT_FALSE(line.window);
    EXPECT_TRUE(line.title);
    EXPECT_FALSE(line.renderFile || line.playString || line.toneLogFile || line.printerFile);
    // The help shows each default where its text says.
    const std::string help = usageText();
    // The marker stands for the default in an option's text and must be replaced before the help
    // is shown. The next check finds 25 in its place, the same value that volumePercent has above.
    EXPECT_EQ(help.find("{default}"), std::string::npos);
    EXPECT_NE(help.find("  --volume PERCENT           the square wave's level, 0-100 (25),"),
              std::string::npos);
}

// The documents keep the boundaries between arguments, which the tail loses: "b c.txt" is one
// entry in the list, but in the tail its blank looks like the one that separates it from "a.txt".
TEST(CommandLine, TheNewOptionsAndTheDocumentsOneByOne) {
    const CommandLineResult result = parseCommandLine(
        {"--tempo", "200", "--loop", "--no-keys", "--output-encoding=utf-8", "a.txt", "b c.txt"});
    ASSERT_TRUE(result.commandLine) << result.error;
    const CommandLine& line = *result.commandLine;
    EXPECT_EQ(line.tempo, 200);
    EXPECT_TRUE(line.loop);
    EXPECT_FALSE(line.keys);
    EXPECT_EQ(line.outputEncoding, platform::OutputEncoding::Utf8);
    EXPECT_EQ(line.documents, (std::vector<std::string>{"a.txt", "b c.txt"}));
    EXPECT_EQ(line.commandTail, "a.txt b c.txt");
    // Taken by value because the result is a temporary that is gone at the end of this statement;
    // a reference into it would dangle.
    const CommandLine plain = *parseCommandLine({"a"}).commandLine;
    EXPECT_EQ(plain.tempo, 120);
    EXPECT_FALSE(plain.loop);
    EXPECT_TRUE(plain.keys);
    EXPECT_EQ(plain.outputEncoding, platform::OutputEncoding::ShiftJis);
}

// Whole messages are compared, so changing a range, a list of choices or the wording means
// changing this table too. The numbers lie just outside their ranges, 101 above 100 and 31 below
// 32. An option at the end with no value is told the placeholder for it, "N" for the tempo.
TEST(CommandLine, ABadValueIsRefusedWithWhatTheOptionTakes) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // clang-format off
    const Case cases[] = {
        {{"--volume", "101"},   "rumo: bad value '101' for option '--volume': it takes a whole number from 0 to 100"},
        {{"--tempo=31"},        "rumo: bad value '31' for option '--tempo': it takes a whole number from 32 to 255"},
        {{"--tempo", "fast"},   "rumo: bad value 'fast' for option '--tempo': it takes a whole number from 32 to 255"},
        {{"--encoding", "latin1"},
         "rumo: bad value 'latin1' for option '--encoding': it takes one of auto, shift-jis, utf-8"},
        {{"--output-encoding", "auto"},
         "rumo: bad value 'auto' for option '--output-encoding': it takes one of shift-jis, utf-8"},
        {{"--sound", "loud"},   "rumo: bad value 'loud' for option '--sound': it takes one of device, silent, off"},
        {{"--window", "--window-snapshot", "shot.jpg"},
         "rumo: bad value 'shot.jpg' for option '--window-snapshot': it takes the name of a PNG file, ending in .png"},
        {{"--tempo"},           "rumo: option '--tempo' needs a value (N)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(parseCommandLine(c.arguments).error, c.error) << c.arguments[0];
    }
}

// Upper and lower case are treated alike, and both encoding options know such aliases. An encoding
// outside the list, such as utf-16, is still refused.
TEST(CommandLine, EncodingsAreNamedInAnyCaseAndByTheirCommonAliases) {
    using platform::DocumentEncoding;
    using platform::OutputEncoding;
    struct Case {
        const char* name;
        DocumentEncoding encoding;
    };
    // clang-format off
    const Case cases[] = {
        {"UTF-8", DocumentEncoding::Utf8},          {"utf8", DocumentEncoding::Utf8},
        {"UTF8", DocumentEncoding::Utf8},           {"Shift-JIS", DocumentEncoding::ShiftJis},
        {"shift_jis", DocumentEncoding::ShiftJis},  {"SJIS", DocumentEncoding::ShiftJis},
        {"cp932", DocumentEncoding::ShiftJis},      {"Windows-31J", DocumentEncoding::ShiftJis},
        {"AUTO", DocumentEncoding::Auto},
    };
    // clang-format on
    for (const Case& c : cases) {
        const CommandLineResult result = parseCommandLine({"--encoding", c.name});
        ASSERT_TRUE(result.commandLine) << c.name << ": " << result.error;
        EXPECT_EQ(result.commandLine->encoding, c.encoding) << c.name;
    }
    EXPECT_EQ(parseCommandLine({"--output-encoding", "UTF8"}).commandLine->outputEncoding,
              OutputEncoding::Utf8);
    EXPECT_EQ(parseCommandLine({"--output-encoding", "sjis"}).commandLine->outputEncoding,
              OutputEncoding::ShiftJis);
    EXPECT_FALSE(parseCommandLine({"--encoding", "utf-16"}).commandLine);
}

// Each option is valid alone, and only the combination is refused. The two lines at the end mark
// the limits: a play string is refused with sound off but accepted with silent, and "--no-keys"
// goes with "--render" until a key script is added.
TEST(CommandLine, OptionsThatMeanNothingTogetherAreRefusedInOneLine) {
    const std::vector<std::string> cases[] = {
        {"--sound", "off", "--play", "CDE"},
        {"--loop", "--play", "CDE"},
        {"--no-keys", "--render", "o.wav", "--keys", "10:esc"},
        {"--no-keys", "--window"},
    };
    for (const auto& arguments : cases) {
        const CommandLineResult result = parseCommandLine(arguments);
        EXPECT_FALSE(result.commandLine) << arguments[0] << " " << arguments[1];
        EXPECT_EQ(result.error.rfind("rumo: ", 0), 0u) << result.error;
        EXPECT_EQ(result.error.find('\n'), std::string::npos);
    }
    EXPECT_TRUE(parseCommandLine({"--sound", "silent", "--play", "CDE"}).commandLine);
    EXPECT_TRUE(parseCommandLine({"--no-keys", "--render", "o.wav"}).commandLine);
}

TEST(CommandLine, TheHelpFitsTheEightyColumnsOfTheProgramsScreen) {
    std::istringstream help(usageText());
    int lineNumber = 0;
    for (std::string line; std::getline(help, line);) {
        ++lineNumber;
        // The size is taken without the newline, which getline removes, so a line may fill all 80
        // columns. It counts bytes, which equals columns as long as the help is plain ASCII.
        EXPECT_LE(line.size(), 80u) << "line " << lineNumber << ": " << line;
    }
    // An empty help text would pass the loop without a single check, so a minimum number of lines
    // is required as well.
    EXPECT_GT(lineNumber, 40);
}

}  // namespace
}  // namespace rumo
