// What rigport's two SMD readers report about a document's lines: the
// readers themselves run over the lenient reader's lines (each line standing
// in for a line rigport cuts at CR) and tell a ReadObserver each keyword
// search, each count and their stop (smd/ReadObserver.hpp), so the report
// follows rigport's rules because it is rigport's reading, not a copy of it.
//
// The document's line ends stand in for rigport's, so the report is what
// rigport reads once the file's line ends are CR LF; for a file whose lines
// end in CR LF or CR (or a last line in none) it is what rigport reads as the
// file is. A report holds no state outside itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/rigport/RigportVerdict.hpp"
#include "kit/smd/SmdDocument.hpp"
#include "kit/smd/SmdFix.hpp"
#include "smd/ReadObserver.hpp"
#include "text/Lines.hpp"

namespace rigport {

struct ReadSearch {
  ReadStep step;
  std::uint32_t from;   // the first line looked at
  std::uint32_t found;  // kNoLine: not found
};

// Lines as the document numbers them, from 0; kNoLine for none.
struct RigportReport {
  SmdKind kind = SmdKind::Model;
  ReadStop stop = ReadStop::None;
  std::uint32_t stopLine = kNoLine;  // the line the stop is about; kNoLine: the end of the file
  int stopNumber = 0;                // the stop's error number
  std::uint32_t nodeCount = 0;
  std::uint32_t triangleCount = 0;         // model
  std::uint32_t materialCount = 0;         // model: distinct names read before any stop
  std::uint32_t frameCount = 0;            // animation
  std::uint32_t firstEndAsPose = kNoLine;  // animation: the first "end" read as a pose line
  ReadSearch searches[9] = {};
  std::uint32_t searchCount = 0;
  // The readers' error stop as a verdict on these lines, its line for
  // standard error naming the file as the report was asked to: rigport's
  // verdict on the file as stored when ReadsAsStored.
  RigportVerdict verdict;

  // The search of that step, or nullptr when rigport never got to it.
  const ReadSearch* Search(ReadStep step) const;
};

// Lines read as another document has them: every line that reads `keyword`
// here but otherwise in `original` (a document of as many lines, such as the
// file before rigkit fix) is read as there. What rigport would do were only
// those lines left as they were.
struct ReadOverride {
  const SmdDocument* original = nullptr;
  std::string_view keyword;
};

// The report of the reference reader (Model) or of the animation reader.
RigportReport ReportRigport(const SmdDocument& doc, SmdKind kind,
                            const ReadOverride& override = {});
// The same on the lines as rigkit fix writes them; name is the file's in
// the verdict's line.
RigportReport ReportRigport(const MendedLines& lines, SmdKind kind,
                            const ReadOverride& override = {}, const std::string& name = {});

// Whether rigport reads the bytes of the lines' document as the report reads
// the lines: the fix rewrites none of them, and every line end is one rigport
// ends a line at (CR LF or CR; a last line may have none). An LF alone or CR
// CR LF is not: rigport reads such a file otherwise. The stops do not depend
// on a number's value, which the report does not parse; so then the report's
// verdict is rigport's on the bytes, and a second reading is saved.
bool ReadsAsStored(const MendedLines& lines);

// A line as rigport holds it: its first 255 characters. Inline: asked of
// every data line.
inline std::string_view RigportLine(const SmdDocument& doc, std::uint32_t line) {
  const std::string_view text = doc.Text(line);
  return text.size() > kMaxLine ? text.substr(0, kMaxLine) : text;
}

}  // namespace rigport
