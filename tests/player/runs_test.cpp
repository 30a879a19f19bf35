// What the runs add around the program: its documents played one after another (and again,
// with --loop), and the line each report gets on standard error.

#include <gtest/gtest.h>

#include <sstream>

#include "music/tone_log.h"
#include "platform/host/host_machine.h"
#include "platform/sim/sim_machine.h"
#include "player/runs/end_report.h"
#include "player/runs/play_sequence.h"
#include "runtime/error_report.h"

namespace rumo {
namespace {

TEST(EndReport, EachKindOfReportGetsItsLineInEnglishAndInJapanese) {
    struct Case {
        const char* name;
        ProgramEnding ending;
        const char* english;
        const char* japanese;
    };
    // clang-format off
    const Case cases[] = {
        {"a missing document", {.pendingError = 53, .documentName = "NOSUCH.TXT"},
         "rumo: NOSUCH.TXT: file not found (error 53)\n",
         "rumo: NOSUCH.TXT: ファイルが見つかりません (エラー 53)\n"},
        // The end after an error nobody resumed after names that error, and the number the
        // screen shows for its own (17).
        {"an empty document", {.pendingError = 19, .handledError = 62, .documentName = "E.TXT"},
         "rumo: E.TXT: input past the end of the file (error 62); cannot continue (error 17)\n",
         "rumo: E.TXT: ファイルの終わりに達しました (エラー 62)、継続できません (エラー 17)\n"},
        {"a break", {.pendingError = kBreakMarker, .documentName = "SONG.TXT"},
         "rumo: SONG.TXT: stopped by a break (CTRL+C or STOP)\n",
         "rumo: SONG.TXT: ブレークで中断しました (CTRL+C か STOP)\n"},
        {"a bad music string", {.pendingError = 5},
         "rumo: argument out of the allowed range (error 5)\n",
         "rumo: 引数が許される範囲ではありません (エラー 5)\n"},
        {"an error without a message", {.pendingError = 99, .documentName = "X.TXT"},
         "rumo: X.TXT: undefined error (error 99)\n",
         "rumo: X.TXT: 未定義のエラーが発生しました (エラー 99)\n"},
        {"an internal failure", {.pendingError = kNoStatementToResume, .documentName = "X.TXT"},
         "rumo: X.TXT: no statement to resume at (internal error 9400h)\n",
         "rumo: X.TXT: 再開する文が見つかりません (内部エラー 9400h)\n"},
        // The machine's yen sign is the host's backslash; its kana are UTF-8.
        {"a name with a directory and kana", {.pendingError = 53, .documentName = "C:\\\x83\x4a.TXT"},
         "rumo: C:\\カ.TXT: file not found (error 53)\n",
         "rumo: C:\\カ.TXT: ファイルが見つかりません (エラー 53)\n"},
        {"an end without a report", {.pendingError = 0, .documentName = "SONG.TXT"}, "", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(endReportLine(c.ending, ReportLanguage::English), c.english);
        EXPECT_EQ(endReportLine(c.ending, ReportLanguage::Japanese), c.japanese);
    }
}

TEST(EndReport, TheLocalesLanguageDecides) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        ReportLanguage language;
    };
    constexpr ReportLanguage E = ReportLanguage::English;
    constexpr ReportLanguage J = ReportLanguage::Japanese;
    // clang-format off
    const Case cases[] = {
        {nullptr,       nullptr,       nullptr,       E},
        {nullptr,       nullptr,       "ja_JP.UTF-8", J},
        {nullptr,       nullptr,       "ja",          J},
        {nullptr,       "ja_JP.eucJP", "C.UTF-8",     J},
        {"C",           "ja_JP.UTF-8", "ja_JP.UTF-8", E},
        {"",            "",            "ja_JP.UTF-8", J},  // empty is as unset
        {nullptr,       nullptr,       "jam",         E},
        {nullptr,       nullptr,       "en_US.UTF-8", E},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(reportLanguage(c.lcAll, c.lcMessages, c.lang), c.language)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

// The documents A.TXT ... in C:\MUSIC on the simulated machine, played as a run plays them,
// with standard output redirected so that every banner and line is there to read.
struct Played {
    SequenceResult result;
    std::string output;
    std::string toneLog;
};

Played playDocuments(const std::vector<std::pair<std::string, std::string>>& documents,
                     const std::string& keys, bool loop = false) {
    platform::SimMachine sim;
    sim.files.setCurrentDrive('C');
    sim.files.setCurrentDirectory('C', "MUSIC");
    Sequence sequence{.loop = loop};
    for (const auto& [name, bytes] : documents) {
        if (!bytes.empty()) sim.files.addFile("C:\\MUSIC\\" + name, bytes);
        sequence.documents.push_back({.tail = name});
    }
    if (!keys.empty()) sim.setKeyScript(keys);
    sim.console.redirectStandardOutput();
    sequence.keysCanCome = [&] {
        return (sim.keyScript && sim.keyScript->keysLeft()) || sim.keyboard.hasInput();
    };
    std::ostringstream log;
    ToneLogWriter writer(log);
    ProgramOptions options;
    options.toneLog = &writer;
    platform::Machine machine = sim.machine();
    Played played;
    played.result = playSequence(machine, options, sequence);
    played.output = sim.console.standardOutput();
    played.toneLog = log.str();
    return played;
}

// The banners' names and the lines of text, in the order they were written.
std::vector<std::string> lines(const std::string& output) {
    std::vector<std::string> result;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.push_back(line.substr(0, line.find(' ')));
    }
    return result;
}

// The notes that sound (not the rests), one for each character.
int soundingNotes(const std::string& toneLog) {
    int count = 0;
    std::istringstream in(toneLog);
    for (std::string line; std::getline(in, line);) {
        count += line.find(" note ") != std::string::npos && !line.ends_with(" 37");
    }
    return count;
}

TEST(PlaySequence, DocumentsPlayInOrderEachAWholeRunAndEscEndsThemAll) {
    const std::vector<std::pair<std::string, std::string>> three = {
        {"A.TXT", "AB\r\n"}, {"B.TXT", "CDEFGHIJKLMN\r\n"}, {"C.TXT", "OP\r\n"}};
    const Played all = playDocuments(three, "");
    EXPECT_EQ(lines(all.output),
              (std::vector<std::string>{"A.TXT", "AB", "B.TXT", "CDEFGHIJKLMN", "C.TXT", "OP"}));
    EXPECT_EQ(all.result.exitCode, 0);
    EXPECT_TRUE(all.result.reports.empty());
    // Each run begins and ends with the output's reset, on one clock: the tone log goes on.
    EXPECT_EQ(soundingNotes(all.toneLog), 2 + 12 + 2);

    // ESC during the second document: the third never starts.
    const Played stopped = playDocuments(three, "900:esc");
    const std::vector<std::string> shown = lines(stopped.output);
    ASSERT_EQ(shown.size(), 4u) << stopped.output;
    EXPECT_EQ(shown[2], "B.TXT");
    EXPECT_TRUE(std::string("CDEFGHIJKLMN").starts_with(shown[3]) && shown[3].size() < 12)
        << shown[3];
    EXPECT_EQ(stopped.toneLog.rfind(" reset\n"), stopped.toneLog.size() - 7);
    EXPECT_EQ(stopped.result.exitCode, 0);
}

TEST(PlaySequence, AnErrorInOneDocumentIsReportedAndTheNextPlaysABreakEndsThemAll) {
    const Played errors =
        playDocuments({{"A.TXT", "AB\r\n"}, {"MISSING.TXT", ""}, {"C.TXT", "OP\r\n"}}, "");
    EXPECT_EQ(lines(errors.output).back(), "OP");
    EXPECT_EQ(errors.result.exitCode, 1);
    ASSERT_EQ(errors.result.reports.size(), 1u);
    EXPECT_EQ(errors.result.reports[0].pendingError, 53);
    EXPECT_EQ(errors.result.reports[0].documentName, "MISSING.TXT");

    const Played broken =
        playDocuments({{"A.TXT", "ABCDEFGHIJKLMNOP\r\n"}, {"B.TXT", "OP\r\n"}}, "300:ctrl-c");
    EXPECT_EQ(broken.output.find("B.TXT"), std::string::npos) << broken.output;
    ASSERT_EQ(broken.result.reports.size(), 1u);
    EXPECT_EQ(broken.result.reports[0].pendingError, kBreakMarker);
    EXPECT_EQ(broken.result.exitCode, 0);
}

TEST(PlaySequence, ALoopPlaysAgainUntilEscAndStopsWhereNothingCanEndIt) {
    const std::string text = "ABCDEFGHIJKLMNOP";
    // One pass takes about 1300 ticks.
    const Played twice = playDocuments({{"A.TXT", text + "\r\n"}}, "1800:esc", true);
    const std::vector<std::string> shown = lines(twice.output);
    ASSERT_EQ(shown.size(), 4u) << twice.output;
    EXPECT_EQ(shown[0], "A.TXT");
    EXPECT_EQ(shown[1], text);
    EXPECT_EQ(shown[2], "A.TXT");
    EXPECT_TRUE(text.starts_with(shown[3]) && shown[3].size() < text.size()) << shown[3];
    // Without a key left to come, the loop would never end: it plays once.
    const Played once = playDocuments({{"A.TXT", "ABCD\r\n"}}, "", true);
    EXPECT_EQ(lines(once.output), (std::vector<std::string>{"A.TXT", "ABCD"}));
    // A pass in which nothing played to its end is not played again.
    const Played failing = playDocuments({{"A.TXT", ""}}, "100000:esc", true);
    EXPECT_EQ(failing.result.reports.size(), 1u);
}

TEST(PlayTitle, ShowsWhichOfSeveralDocumentsPlays) {
    using platform::PlayStatus;
    struct Case {
        PlayStatus status;
        const char* title;
    };
    // clang-format off
    const Case cases[] = {
        {{.document = "SONG.TXT", .tempo = 120},                                       "SONG.TXT - tempo 120 - rumo"},
        {{.document = "B.TXT", .documentNumber = 2, .documentCount = 5, .tempo = 125}, "B.TXT 2/5 - tempo 125 - rumo"},
        {{.document = "A.TXT", .documentNumber = 1, .documentCount = 1, .tempo = 120}, "A.TXT - tempo 120 - rumo"},
        {{.documentNumber = 3, .documentCount = 5},                                    "rumo"},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(platform::playTitle(c.status), c.title);
}

}  // namespace
}  // namespace rumo
