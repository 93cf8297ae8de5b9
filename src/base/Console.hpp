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

// One line on standard error: "rigport: warning: <text>".
void Warn(std::string_view text);
// Tests and fuzz targets silence warnings; the program leaves them on.
void SetWarningsEnabled(bool enabled);

}  // namespace rigport
