#include "player/command_line.h"

#include <gtest/gtest.h>

#include "platform/common/text_conversion.h"

namespace rumo {
namespace {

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
        ASSERT_TRUE(result.commandLine) << result.error;
        EXPECT_EQ(result.commandLine->commandTail, c.tail);
    }
}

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

TEST(CommandLine, ValuesAreTakenInBothForms) {
    CommandLineResult result = parseCommandLine(
        {"--render", "out.wav", "--keys=10:up,20:esc", "--sound", "silent", "--timer-clock",
         "1996800", "--tone-log", "t.log", "--screen-dump=s.txt", "--play", "CDE", "--volume=0"});
    ASSERT_TRUE(result.commandLine) << result.error;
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
        EXPECT_EQ(result.error.rfind("rumo: ", 0), 0u) << result.error;
        EXPECT_EQ(result.error.find('\n'), std::string::npos);
    }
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

TEST(CommandLine, TheTailReachesTheSystemInShiftJis) {
    EXPECT_EQ(platform::commandTailToShiftJis("song.txt"), "song.txt");
    EXPECT_EQ(platform::commandTailToShiftJis("\xE3\x81\x82.txt"), "\x82\xA0.txt");  // hiragana a
    EXPECT_EQ(platform::commandTailToShiftJis("a\xFF"
                                              "b"),
              "a\xFF"
              "b");  // not UTF-8: kept
}

}  // namespace
}  // namespace rumo
