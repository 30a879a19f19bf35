/*
 * Turns the way each run ended into one line of English or Japanese on standard error.
 * printEndReports takes the language from the environment once, then has endReportLine build the
 * line for each ending in order. endReportLine words a break itself and leaves error codes to
 * describe, which joins a meaning to a number. Nothing is kept between calls, so the line depends
 * only on the ending and the language passed in.
 */
#include "player/runs/end_report.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/common/plain_text.h"
#include "runtime/error_report.h"

namespace rumo {
namespace {

std::string plainText(std::string_view shiftJis) {
    return platform::ConsoleTextToPlainUtf8().convert(shiftJis);
}

// The number an ordinary error's message shows ("(ERR=17)" for error 19), else its own.
std::string shownNumber(ErrorCode code) {
    const std::string_view message = errorMessage(code);
    const std::size_t at = message.find("(ERR=");
    if (at != std::string_view::npos) {
        // With "(ERR=" at position 10 and ")" at 17, this takes 17 - 10 - 5 = 2 characters from
        // position 15. Without a ")" the length is huge and substr stops at the end of the
        // message.
        const std::string_view digits = message.substr(at + 5, message.find(')', at) - at - 5);
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
            return std::string(digits);
        }
    }
    return std::to_string(code);
}

// The machine's message without the number it ends in, as UTF-8.
std::string japaneseMeaning(ErrorCode code) {
    // The failure to resume has no words of its own on the screen, only its marker.
    if (code == kNoStatementToResume) return "再開する文が見つかりません";
    std::string text = plainText(errorMessage(code));
    // describe adds the number in its own brackets, so leaving the marker here would show it
    // twice.
    if (const std::size_t at = text.find("(ERR="); at != std::string::npos) text.erase(at);
    return text;
}

std::string describe(ErrorCode code, ReportLanguage language) {
    const bool japanese = language == ReportLanguage::Japanese;
    std::string meaning = japanese ? japaneseMeaning(code) : std::string(englishErrorMessage(code));
    // A code without words still gets a line with its number.
    if (meaning.empty()) meaning = "undefined error";
    if (code >= kFirstInternalFailure) {
        // Four digits, the "h" and the terminator need six bytes; snprintf cuts anything longer to
        // fit.
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04Xh", static_cast<unsigned>(code));
        return meaning + (japanese ? " (内部エラー " : " (internal error ") + hex + ")";
    }
    return meaning + (japanese ? " (エラー " : " (error ") + shownNumber(code) + ")";
}

bool isJapanese(const char* locale) {
    const std::string_view name(locale);
    // name[2] is read only when the name is longer than "ja". "ja_JP.UTF-8" and "ja.UTF-8" match,
    // "jam" does not.
    return name.starts_with("ja") && (name.size() == 2 || name[2] == '_' || name[2] == '.');
}

}  // namespace

ReportLanguage reportLanguage(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* setting : {lcAll, lcMessages, lang}) {
        if (setting != nullptr && *setting != '\0') {
            // The first setting with a value decides even when it is not Japanese: LC_ALL=C with
            // LANG=ja_JP.UTF-8 gives English.
            return isJapanese(setting) ? ReportLanguage::Japanese : ReportLanguage::English;
        }
    }
    return ReportLanguage::English;
}

ReportLanguage reportLanguageOfEnvironment() {
    return reportLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

std::string endReportLine(const ProgramEnding& ending, ReportLanguage language) {
    // An empty line makes printEndReports write nothing for this run.
    if (ending.pendingError == 0) return {};
    const bool japanese = language == ReportLanguage::Japanese;
    std::string line = "rumo: ";
    if (!ending.documentName.empty()) line += plainText(ending.documentName) + ": ";
    if (ending.pendingError == kBreakMarker) {
        line += japanese ? "ブレークで中断しました (CTRL+C か STOP)"
                         : "stopped by a break (CTRL+C or STOP)";
    } else {
        // The end that follows an error nobody resumed after names that error first.
        if (ending.pendingError == kCannotContinue && ending.handledError != 0) {
            line += describe(ending.handledError, language) + (japanese ? "、" : "; ");
        }
        line += describe(ending.pendingError, language);
    }
    return line + "\n";
}

void printEndReports(const std::vector<ProgramEnding>& endings) {
    const ReportLanguage language = reportLanguageOfEnvironment();
    for (const ProgramEnding& ending : endings) {
        std::fputs(endReportLine(ending, language).c_str(), stderr);
    }
}

}  // namespace rumo
