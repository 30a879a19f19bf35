#pragma once
// The line a run's error report gets on standard error once the run has ended and the
// terminal is the user's again: the screen keeps the machine's own report and key prompt,
// and this line says the same in words a script, a log or a reader of English can use,
// "rumo: NOSUCH.TXT: file not found (error 53)", or in Japanese under a Japanese locale.

#include <string>
#include <vector>

#include "player/program.h"

namespace rumo {

enum class ReportLanguage { English, Japanese };

// The language of the locale's messages: of LC_ALL, LC_MESSAGES and LANG the first that is
// set and not empty decides (as for every program's messages); Japanese when it names the
// language "ja" (ja_JP.UTF-8, ja).
ReportLanguage reportLanguage(const char* lcAll, const char* lcMessages, const char* lang);
ReportLanguage reportLanguageOfEnvironment();

// The line, with its line end, for a run that ended with a report on the screen (an error
// that ended the program, or a break); empty for an end without one.
std::string endReportLine(const ProgramEnding& ending, ReportLanguage language);

// The lines of every run that ended with a report, in order, on standard error, in the
// language of the environment's locale.
void printEndReports(const std::vector<ProgramEnding>& endings);

}  // namespace rumo
