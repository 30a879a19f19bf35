/*
 * Turns an error number into the report shown on the console. The message comes from a linear
 * search of a table, and the code's range then decides how much location follows: line and module
 * below 9400h, the module alone up to 97FFh, nothing from 9800h. All output goes through
 * writeDirectText, one console call per byte.
 */
#include "runtime/error_report.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace rumo {
namespace {

struct ErrorMessage {
    ErrorCode code = 0;
    std::string_view text;
};

#include "runtime/messages.inc"

std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

void writeLocation(platform::DosConsole& console, ErrorCode code, const FailureLocation& location) {
    // Below 9400h the location gets a line of its own; from there up it follows the message
    // directly. Error 5 in statement 0 of the player's unit gives line=0 and address 1000:0015,
    // its start 10h plus 5.
    if (code < kFirstWithoutLine) {
        writeLineEnd(console);
        if (location.lineNumber) {
            writeDirectText(console, "line=" + std::to_string(*location.lineNumber) + "  ");
        } else {
            writeDirectText(console, "[No line number]  ");
        }
    }
    writeDirectText(console, "module=");
    writeDirectText(console, location.unitName);
    writeDirectText(console, " at address " + hex4(location.segment) + ":" + hex4(location.offset));
}

}  // namespace

std::string_view errorMessage(ErrorCode code) {
    const auto* found =
        std::find_if(std::begin(kErrorMessages), std::end(kErrorMessages),
                     [code](const ErrorMessage& entry) { return entry.code == code; });
    return found == std::end(kErrorMessages) ? kUndefinedErrorText : found->text;
}

std::string_view englishErrorMessage(ErrorCode code) {
    const auto* found =
        std::find_if(std::begin(kEnglishErrorMessages), std::end(kEnglishErrorMessages),
                     [code](const ErrorMessage& entry) { return entry.code == code; });
    return found == std::end(kEnglishErrorMessages) ? std::string_view{} : found->text;
}

std::string_view keyPromptText() {
    return kKeyPromptText;
}

void writeDirectText(platform::DosConsole& console, std::string_view text) {
    for (char byte : text) console.writeDirect(static_cast<std::uint8_t>(byte));
}

void writeLineEnd(platform::DosConsole& console) {
    writeDirectText(console, "\r\n");
}

void writeErrorReport(platform::DosConsole& console, ErrorCode code,
                      const FailureLocation& location) {
    writeLineEnd(console);
    writeDirectText(console, errorMessage(code));
    // checkSystemVersion passes an empty location with 9800h; this test keeps the blank module and
    // address 0000:0000 out of that report.
    if (code < kFirstStartUpFailure) writeLocation(console, code, location);
    writeLineEnd(console);
}

}  // namespace rumo
