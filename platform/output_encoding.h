#pragma once
// How the text that goes to a redirected standard output (a file, a pipe) is written: the
// machine's own bytes (Shift-JIS, CR LF line ends), which files and other programs of its kind
// read, or text for a reader of today (UTF-8, LF line ends, no escape sequences).

namespace rumo::platform {

enum class OutputEncoding { ShiftJis, Utf8 };

}  // namespace rumo::platform
