// Standard output is collected and written once, so the stop line always
// follows the "fixed" lines that came before it; warnings go to standard error.
#pragma once

#include <string>
#include <string_view>

namespace rigport {

// Appends a line and CR LF to the pending standard output.
void PrintLine(std::string_view line);
// Takes the pending standard output, leaving it empty.
std::string TakeStdout();

// The text with control characters (bytes below 32, and 127) written as \n,
// \t or \xNN, so that a file name holding one cannot break a line in two.
std::string EscapeControls(std::string_view text);

// Text on standard error as it is (the help).
void PrintToStderr(std::string_view text);

// One line on standard error: "rigport: <text>", text escaped.
void PrintErrorLine(std::string_view text);

// One line on standard error: "rigport: warning: <text>", text escaped.
void Warn(std::string_view text);
// Tests and fuzz targets silence warnings; the program leaves them on.
void SetWarningsEnabled(bool enabled);

}  // namespace rigport
