// What a run says: the pending standard output, collected and written once so
// that the stop line always follows the "fixed" lines that came before it,
// and its warnings, which go to standard error as they come (the program)
// or into a list (a Session). A console belongs to whoever runs the stages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rigport {

class Console {
 public:
  enum class Warnings { kToStandardError, kKept };
  explicit Console(Warnings warnings) : warnings_(warnings) {}

  // Appends a line and CR LF to the pending standard output.
  void PrintLine(std::string_view line);
  // Appends bytes as they are (the stop line).
  void Print(std::string_view bytes) { stdout_ += bytes; }
  // Takes the pending standard output, leaving it empty.
  std::string TakeStdout();

  // The line "rigport: warning: <text>", text escaped: written to standard
  // error at once, or kept.
  void Warn(std::string_view text);
  // Takes the kept warning lines (without their LF), leaving none.
  std::vector<std::string> TakeWarnings();

 private:
  Warnings warnings_;
  std::string stdout_;
  std::vector<std::string> kept_;
};

// The text with control characters (bytes below 32, and 127) written as \n,
// \t or \xNN, so that a file name holding one cannot break a line in two.
std::string EscapeControls(std::string_view text);

// "rigport: <text>", text escaped: a line of standard error without its LF.
std::string ErrorLine(std::string_view text);

// Text on standard error as it is (the help).
void PrintToStderr(std::string_view text);

// ErrorLine(text) and LF on standard error.
void PrintErrorLine(std::string_view text);

}  // namespace rigport
