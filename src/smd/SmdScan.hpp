// Line scanning shared by both SMD readers: keyword searches, section counts
// and data lines, each stopping with error 100 at the end of the file. The
// error line says where, what was looked for, and why a real file may miss it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/Lines.hpp"
#include "text/Numbers.hpp"
#include "text/ParseRealFast.hpp"

namespace rigport {

// Reads and drops lines up to and including the first that equals keyword;
// hint, when given, ends the error line if the keyword never comes.
void SearchKeyword(TextFile& file, std::string_view keyword, std::uint32_t site,
                   std::string_view hint = {});

// Reads lines up to and including the next "end"; returns how many came before it.
std::uint32_t CountSectionLines(TextFile& file, std::string_view section, std::uint32_t site);

// Reads one line that must exist; what names it in the error line.
std::string_view ReadDataLine(TextFile& file, std::string_view what, std::uint32_t site);
// The same for a line of numbers, parsed into values as ParseRealFields
// parses it (ReadFieldsLine, inline: it runs once per data line).
[[noreturn]] void FailNoDataLine(TextFile& file, std::string_view what, std::uint32_t site);
inline void ReadDataFields(TextFile& file, std::string_view what, std::uint32_t site, float* values,
                           std::size_t count, FieldsLine& out) {
  if (!ReadFieldsLine(file, values, count, out)) FailNoDataLine(file, what, site);
}

// "<file>: line N: " for error lines about text input.
std::string WhereInFile(const TextFile& file);

// Lines with one kind of problem: how many, and the first. A reader notes
// them as it goes and warns once per kind, never once per line.
struct LineTally {
  std::uint32_t count = 0;
  std::uint32_t first = 0;
  void Note(std::uint32_t line) {
    if (count++ == 0) first = line;
  }
};

// "rigport: warning: <file>: line <first>: <text>" when tally has any lines,
// unless the file's line ends are doubled: such warnings would only describe
// the empty lines, which WarnDoubledLineEnds names once instead.
void WarnLines(const TextFile& file, const LineTally& tally, const std::string& text);

// The file's first line ends in CR CR LF (as a CR added to every line of a CR
// LF file makes): rigport reads an empty line after each such line, so a
// file doubled throughout reads as another file.
bool LineEndsDoubled(const TextFile& file);

// For such a file, the one warning about it: the cause, what it does to
// `converted` (what the reader converts), the remedy.
void WarnDoubledLineEnds(const TextFile& file, std::string_view converted);

// The warning about pose lines with fewer than 7 fields, of `poses` read.
void WarnShortPoseLines(const TextFile& file, const LineTally& shortLines, std::uint32_t poses);

// Stops with error 100: the end of file came while `expectation` was pending.
// keyword, when not empty, is the keyword line searched for since searchStart.
[[noreturn]] void FailAtEndOfFile(TextFile& file, std::string_view expectation,
                                  std::string_view keyword, std::size_t searchStart,
                                  std::uint32_t searchStartLine, std::uint32_t site,
                                  std::string_view hint = {});

}  // namespace rigport
