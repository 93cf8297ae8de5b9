// Line scanning shared by both SMD readers: keyword searches, section counts
// and data lines, each stopping with error 100 at the end of the input. The
// error line says where, what was looked for, and why a real file may miss it.
//
// The readers go through a TextFile (a file's bytes, cut at CR: rigport's own
// reading) or a LineList (a tool's lines standing in for them), both by
// ReadLine and ReadFieldsLine, with pos and lineNumber; what differs between
// the two is below, overloaded. Each step tells the reader's observer what it
// looked for and where it stopped (smd/ReadObserver.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Context.hpp"
#include "base/RunError.hpp"
#include "smd/ReadObserver.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"
#include "text/ParseRealFast.hpp"

namespace rigport {

// Where a field's bytes may be read around (ParseIntegerField).
inline std::string_view FieldBuffer(const TextFile& file, std::string_view /*field*/) {
  return file.data;
}
inline std::string_view FieldBuffer(const LineList& list, std::string_view field) {
  return ReachOf(list, field);
}

// The file's first line ends in CR CR LF (as a CR added to every line of a CR
// LF file makes): rigport reads an empty line after each such line, so a
// file doubled throughout reads as another file. A LineList has no line ends.
bool LineEndsDoubled(const TextFile& file);
inline bool LineEndsDoubled(const LineList& /*list*/) {
  return false;
}

// The file holds LF but no CR, so rigport reads it as one line.
bool LfOnly(const TextFile& file);
inline bool LfOnly(const LineList& /*list*/) {
  return false;
}

// "<name>: line N: " for error lines about text input.
std::string WhereInFile(const std::string& name, std::uint32_t line);
template <class Source>
std::string WhereInFile(const Source& file) {
  return WhereInFile(file.name, file.lineNumber);
}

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
void WarnLines(const Context& context, const std::string& name, bool doubled,
               const LineTally& tally, const std::string& text);
template <class Source>
void WarnLines(const Context& context, const Source& file, const LineTally& tally,
               const std::string& text) {
  WarnLines(context, file.name, LineEndsDoubled(file), tally, text);
}

// For a file whose line ends are doubled, the one warning about it: the
// cause, what it does to `converted` (what the reader converts), the remedy.
void WarnDoubledLineEnds(const Context& context, const TextFile& file, std::string_view converted);
inline void WarnDoubledLineEnds(const Context& /*context*/, const LineList& /*list*/,
                                std::string_view /*converted*/) {}

// The warning about pose lines with fewer than 7 fields, of `poses` read.
std::string ShortPoseLinesText(const LineTally& shortLines, std::uint32_t poses);

// The reader stops: the observer is told, then the error stop. Every stop
// is out of line (FailAtEnd, and the readers' own), so that the loops that
// may reach one keep only what they need in registers: the observer is
// told where the stop is found, and rigport's own Unobserved is no value
// to keep.
template <class Observer>
[[noreturn]] inline void Stop(Observer& observer, ReadStop stop, int number, std::uint32_t site,
                              std::uint32_t line, std::string detail) {
  observer.Stopped(stop, number, line);
  Fail(number, site, std::move(detail));
}

// What ends the error line of an LF-only file.
std::string_view LfOnlyNote();
// "; line N reads "TEXT", but keyword lines must match exactly" when `line`
// is the keyword but for blanks or case, else empty.
std::string NearMissNote(std::string_view line, std::string_view keyword, std::uint32_t lineNumber);

// Stops with error 100: the end of the input came while `expectation` was
// pending. keyword, when not empty, is the keyword line searched for since
// searchStart.
template <class Source>
[[noreturn, gnu::noinline, gnu::cold]] void FailAtEnd(
    Source& file, std::string_view expectation, std::string_view keyword, std::size_t searchStart,
    std::uint32_t searchStartLine, std::uint32_t site, std::string_view hint = {}) {
  std::string detail = WhereInFile(file) + "end of file " + std::string(expectation);
  if (LfOnly(file)) {
    detail += LfOnlyNote();
  } else if (!keyword.empty()) {
    // A line that is the keyword but for blanks or case is the usual cause.
    file.pos = searchStart;
    file.lineNumber = searchStartLine;
    std::string_view line;
    while (ReadLine(file, line)) {
      const std::string note = NearMissNote(line, keyword, file.lineNumber);
      if (!note.empty()) {
        detail += note;
        break;
      }
    }
  }
  if (!hint.empty()) {
    detail += "; ";
    detail += hint;
  }
  Fail(kErrorShortRead, site, std::move(detail));
}

// The end of the input before a keyword line, or before the "end" that
// closes a section, searched for since searchStart.
template <class Source>
[[noreturn, gnu::noinline, gnu::cold]] void FailNoKeyword(Source& file, std::string_view keyword,
                                                          std::size_t searchStart,
                                                          std::uint32_t searchStartLine,
                                                          std::uint32_t site,
                                                          std::string_view hint) {
  FailAtEnd(file, "before a line \"" + std::string(keyword) + "\"", keyword, searchStart,
            searchStartLine, site, hint);
}
template <class Source>
[[noreturn, gnu::noinline, gnu::cold]] void FailNotClosed(Source& file, std::string_view section,
                                                          std::size_t searchStart,
                                                          std::uint32_t searchStartLine,
                                                          std::uint32_t site) {
  FailAtEnd(file, "before \"end\" closed the " + std::string(section) + " section", "end",
            searchStart, searchStartLine, site);
}
template <class Source>
[[noreturn, gnu::noinline, gnu::cold]] void FailNoDataLine(Source& file, std::string_view what,
                                                           std::uint32_t site) {
  FailAtEnd(file, "where " + std::string(what) + " should be", {}, file.pos, file.lineNumber, site);
}

// Reads and drops lines up to and including the first that equals keyword;
// hint, when given, ends the error line if the keyword never comes. Inline
// where it is used, so that the keyword is a constant in the loop.
template <class Source, class Observer>
[[gnu::always_inline]] inline void SearchKeyword(Source& file, Observer& observer, ReadStep step,
                                                 ReadStop stop, std::string_view keyword,
                                                 std::uint32_t site, std::string_view hint = {}) {
  const std::size_t start = file.pos;
  const std::uint32_t startLine = file.lineNumber;
  std::string_view line;
  while (ReadLine(file, line)) {
    if (LineIs(line, keyword)) {
      observer.Searched(step, startLine + 1, file.lineNumber);
      return;
    }
  }
  observer.Searched(step, startLine + 1, 0);
  observer.Stopped(stop, kErrorShortRead, 0);
  FailNoKeyword(file, keyword, start, startLine, site, hint);
}

// Reads lines up to and including the next "end"; returns how many came
// before it. Each line goes to onLine(index, line) first.
template <class Source, class Observer, class OnLine>
[[gnu::always_inline]] inline std::uint32_t CountSectionLines(Source& file, Observer& observer,
                                                              ReadStep step, ReadStop stop,
                                                              std::string_view section,
                                                              std::uint32_t site, OnLine onLine) {
  const std::size_t start = file.pos;
  const std::uint32_t startLine = file.lineNumber;
  std::uint32_t count = 0;
  std::string_view line;
  while (ReadLine(file, line)) {
    if (LineIs(line, "end")) {
      observer.Searched(step, startLine + 1, file.lineNumber);
      return count;
    }
    onLine(count, line);
    ++count;
  }
  observer.Searched(step, startLine + 1, 0);
  observer.Stopped(stop, kErrorShortRead, 0);
  FailNotClosed(file, section, start, startLine, site);
}
template <class Source, class Observer>
[[gnu::always_inline]] inline std::uint32_t CountSectionLines(Source& file, Observer& observer,
                                                              ReadStep step, ReadStop stop,
                                                              std::string_view section,
                                                              std::uint32_t site) {
  return CountSectionLines(file, observer, step, stop, section, site,
                           [](std::uint32_t, std::string_view) {});
}

// Reads one line that must exist; what names it in the error line. Out of
// line: where it is called once per record (a material line), the caller's
// loop keeps its registers.
template <class Source, class Observer>
[[gnu::noinline]] std::string_view ReadDataLine(Source& file, Observer& observer, ReadStop stop,
                                                std::string_view what, std::uint32_t site) {
  std::string_view line;
  if (!ReadLine(file, line)) {
    observer.Stopped(stop, kErrorShortRead, 0);
    FailNoDataLine(file, what, site);
  }
  return line;
}

// The same for a line of numbers, parsed into values as ParseRealFields
// parses it (ReadFieldsLine, inline: it runs once per data line).
template <class Source, class Observer>
inline void ReadDataFields(Source& file, Observer& observer, ReadStop stop, std::string_view what,
                           std::uint32_t site, float* values, std::size_t count, FieldsLine& out) {
  if (!ReadFieldsLine(file, values, count, out)) {
    observer.Stopped(stop, kErrorShortRead, 0);
    FailNoDataLine(file, what, site);
  }
}

}  // namespace rigport
