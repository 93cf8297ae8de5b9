// One run of rigkit check over a document, and its steps, each a file of its
// own: the layout (LayoutChecks: line ends, long lines, keyword lines,
// sections), the node list (NodeChecks), the frames (FrameChecks), the
// triangles (TriangleChecks), the fields of their data lines (FieldChecks),
// and what rigport's reading decides (RigportJudgement). SmdCheck.cpp runs
// them in that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/check/Findings.hpp"
#include "kit/rigport/RigportReport.hpp"
#include "kit/rigport/RigportVerdict.hpp"
#include "kit/smd/SmdDocument.hpp"
#include "kit/smd/SmdFix.hpp"

namespace rigport {

struct CheckRun {
  // rigportVerdict: rigport's verdict on the document's bytes, or nullptr to
  // have it worked out here (from the report when ReadsAsStored, else by
  // rigport's readers on the bytes, naming the file as name).
  CheckRun(const SmdDocument& document, const MendedLines& mendedLines,
           const RigportVerdict* rigportVerdict, const std::string& name);

  const SmdDocument& doc;
  // The lines as rigkit fix would make them: each problem is judged as if
  // every other one that fix mends were mended.
  const MendedLines& mended;
  RigportReport report;    // rigport's readers over the mended lines
  RigportVerdict verdict;  // rigport's readers on the bytes as they are
  std::uint32_t nodeCount = 0;
  Findings findings;
  // Singles whose severity waits for what rigport does: keyword lines, and
  // frames of the wrong length.
  std::vector<std::size_t> keywordSingles;
  std::vector<std::size_t> frameSingles;

  std::uint32_t LastLine() const { return doc.LineCount() > 0 ? doc.LineCount() - 1 : 0; }
};

// LayoutChecks.cpp
// After Settle: mixed or doubled line ends are errors when rigport refuses
// the file as stored and no other error is found.
void CheckLineEnds(CheckRun& run);
// Whether CheckLineEnds reports the document's line ends as LF alone, mixed
// or doubled: the line ends that make rigport read the file otherwise.
bool LineEndsReported(const SmdDocument& doc);
void CheckLongLines(CheckRun& run);
// Keyword lines that rigport does not take for keywords; their severity
// waits for JudgeKeywordStakes.
void CheckKeywordLines(CheckRun& run);
void CheckSections(CheckRun& run);

// NodeChecks.cpp
void CheckNodeList(CheckRun& run);

// FrameChecks.cpp: a model's base pose, or every frame of an animation.
void CheckFrames(CheckRun& run);

// TriangleChecks.cpp: the triangles, their materials and vertex lines.
void CheckTriangles(CheckRun& run);

// FieldChecks.cpp. The words of a data line, whether a blank run between
// two of them holds anything but spaces (a tab), and which of the first 32
// words are plainly decimal numbers: digits with at most one point and a
// sign only first, the shape rigport's ParseReal reads. The rest go to
// ParseRealChecked itself (CheckNumber).
struct FieldScan {
  std::size_t count = 0;
  bool tabbed = false;
  std::uint32_t plain = 0;  // bit k: word k is a plain decimal number
};
// The fields of the line as rigport reads it (RigportLine). Stores the first
// word in words, and the others up to `max` when one of them is no plain
// number or there are at least `all` words: a line of plain numbers needs
// no more but its count.
FieldScan ScanDataFields(const SmdDocument& doc, std::uint32_t line, std::string_view* words,
                         std::size_t max, std::size_t all);
// ReadIntegerWord, with a node number of one to three digits read inline.
inline IntegerWord ReadNodeWord(std::string_view word) {
  const std::size_t n = word.size();
  if (n - 1 < 3) {
    const unsigned first = static_cast<unsigned char>(word[0]) - unsigned{'0'};
    const unsigned second = n > 1 ? static_cast<unsigned char>(word[1]) - unsigned{'0'} : 0;
    const unsigned third = n > 2 ? static_cast<unsigned char>(word[2]) - unsigned{'0'} : 0;
    if (((first > 9) | (second > 9) | (third > 9)) == 0) {
      const unsigned two = first * 10 + second;
      return {static_cast<std::int32_t>(n == 1 ? first : n == 2 ? two : two * 10 + third), true};
    }
  }
  return ReadIntegerWord(word);
}
// A number field rigport reads as 0.
void CheckNumber(CheckRun& run, std::string_view word, std::uint32_t line);
// CheckNumber for words 1 up to `end` (not past the scan's count) that are
// no plain numbers; a line of plain numbers costs one test.
inline void CheckNumbers(CheckRun& run, const FieldScan& scan, const std::string_view* words,
                         std::size_t end, std::uint32_t line) {
  const std::size_t n = scan.count < end ? scan.count : end;
  if (n < 2) return;
  const std::uint32_t wanted = ((std::uint32_t{1} << n) - 1) & ~std::uint32_t{1};
  if ((scan.plain & wanted) == wanted) return;
  for (std::size_t w = 1; w < n; ++w) {
    if ((scan.plain >> w & 1) == 0) CheckNumber(run, words[w], line);
  }
}
// A data line whose fields are separated by a tab (FieldScan::tabbed).
void AddTabSeparated(CheckRun& run, std::uint32_t line);

// RigportJudgement.cpp
// Where rigport stops even on the file as rigkit fix would make it: an
// error no rewrite mends.
void JudgeStops(CheckRun& run);
// Each keyword line rigport looks for and takes once mended, judged by
// what rigport does when the lines of that keyword alone are left as they
// are: it stops (an error), it takes another line for the keyword (a
// warning), or it never looks for that line (a note). When rigport refuses
// the file as stored for none of those, nor for its line ends or anything
// else found, the warnings are errors: the keyword lines stop it together.
void JudgeKeywordStakes(CheckRun& run);
// A file has an error exactly when rigport's own readers refuse its bytes:
// each error is graded so where it is made (GradeError), and a refusal that
// nothing found explains (the memory rigport could not get, say) is a
// finding of its own. Last, since it depends on every other finding.
void AddUnexplainedRefusal(CheckRun& run);

}  // namespace rigport
