/*
 * Holds the fixed table that ties each problem code to its printed name and summary, and the
 * lookups over it. The table is indexed by the code's numeric value, so its row order has to match
 * the enum. A check at compile time holds the two together, which lets the lookups go without a
 * search or a bounds test. The views handed out point to static data and stay valid for the whole
 * run of the program.
 */
#include "kit/check/Problems.hpp"

#include <iterator>

namespace rigport {
namespace {

// A new code needs a row at the same position as in the enum: BlankLine has the value 8 and so
// stands at index 8. The limits named in the summaries are plain text, so they need a change by
// hand when a limit constant changes.
constexpr ProblemCodeInfo kCodes[] = {
    {ProblemCode::LfLineEnds, "lf-line-ends", "every line ends in LF alone"},
    {ProblemCode::CrLineEnds, "cr-line-ends", "every line ends in CR alone"},
    {ProblemCode::MixedLineEnds, "mixed-line-ends", "line ends of more than one kind"},
    {ProblemCode::DoubledCr, "doubled-cr", "lines end in CR CR LF"},
    {ProblemCode::LineTooLong, "line-too-long", "a line of a section over 255 characters"},
    {ProblemCode::KeywordIndented, "keyword-indented", "a keyword line with blanks around it"},
    {ProblemCode::KeywordSpacing, "keyword-spacing", "a keyword line with a wider blank inside"},
    {ProblemCode::KeywordCase, "keyword-case", "a keyword line in capitals"},
    {ProblemCode::BlankLine, "blank-line", "a blank line inside a section"},
    {ProblemCode::NoNodes, "no-nodes", "no node list"},
    {ProblemCode::NodeUnquoted, "node-unquoted", "a node line without a quoted name"},
    {ProblemCode::NodeNameEmpty, "node-name-empty", "a node line with an empty name"},
    {ProblemCode::NodeNumbering, "node-numbering", "node numbers that are not their place"},
    {ProblemCode::ParentUnreadable, "parent-unreadable", "a parent rigport does not read"},
    {ProblemCode::ParentUnknown, "parent-unknown", "a parent naming no node"},
    {ProblemCode::ParentRange, "parent-range", "a parent outside -1..254"},
    {ProblemCode::TooManyNodes, "too-many-nodes", "more than 65535 node lines"},
    {ProblemCode::NoTime0, "no-time-0", "no time 0 frame"},
    {ProblemCode::ShortFrame, "short-frame", "a frame with fewer pose lines than nodes"},
    {ProblemCode::LongFrame, "long-frame", "a frame with more pose lines than nodes"},
    {ProblemCode::PoseNumbering, "pose-numbering", "pose lines not in node order"},
    {ProblemCode::ShortPoseLine, "short-pose-line", "a pose line under 7 fields"},
    {ProblemCode::TabSeparated, "tab-separated", "fields separated by tabs"},
    {ProblemCode::NumberReadAsZero, "number-read-as-zero", "a number rigport reads as 0"},
    {ProblemCode::ShortVertexLine, "short-vertex-line", "a vertex line under 9 fields"},
    {ProblemCode::BoneRange, "bone-range", "a vertex node outside 0..255"},
    {ProblemCode::BoneUnknown, "bone-unknown", "a vertex node naming no node"},
    {ProblemCode::WeightLinks, "weight-links", "a vertex bound apart from its heaviest link"},
    {ProblemCode::SeveralWeights, "several-weights", "a vertex line with several weight links"},
    {ProblemCode::TriangleCut, "triangle-cut", "the triangles end within a triangle"},
    {ProblemCode::TooManyTriangles, "too-many-triangles", "more than 21845 triangles"},
    {ProblemCode::MaterialEmpty, "material-empty", "an empty material name"},
    {ProblemCode::MaterialBar, "material-bar", "a material name with a \"|\""},
    {ProblemCode::MaterialEnd, "material-end", "a material named End in another case"},
    {ProblemCode::MaterialCut, "material-cut", "names past the 255-character material list"},
    {ProblemCode::TooManyMaterials, "too-many-materials", "more than 255 material names"},
    {ProblemCode::TooManyFrames, "too-many-frames", "more than 65535 frames or poses"},
    {ProblemCode::SectionNotClosed, "section-not-closed", "a section without its end"},
    {ProblemCode::SecondSection, "second-section", "a second section of a kind"},
    {ProblemCode::SectionOrder, "section-order", "sections rigport reads in another order"},
    {ProblemCode::Refused, "refused", "rigport refuses the file"},
};

// Runs at compile time. The loop catches rows that are swapped or out of place, the size
// comparison catches rows missing at the end or left over.
constexpr bool CodesInOrder() {
  for (std::size_t i = 0; i < std::size(kCodes); ++i) {
    if (static_cast<std::size_t>(kCodes[i].code) != i) return false;
  }
  // kProblemCodeCount is derived from Refused, so Refused has to stay the last enumerator; a code
  // put after it would not be counted.
  return std::size(kCodes) == kProblemCodeCount;
}
static_assert(CodesInOrder(), "kCodes lists every ProblemCode in order");

}  // namespace

std::string_view SeverityName(Severity severity) {
  switch (severity) {
    case Severity::Note:
      return "note";
    case Severity::Warning:
      return "warning";
    case Severity::Error:
      return "error";
  }
  // Reached only by a value that is none of the three enumerators, such as one cast from a number.
  return "?";
}

std::span<const ProblemCodeInfo> ProblemCodes() {
  return kCodes;
}

std::string_view ProblemCodeName(ProblemCode code) {
  // The code must be a real enumerator: it is used as the index as it is, and a value past the
  // table would read outside it.
  return kCodes[static_cast<std::size_t>(code)].name;
}

}  // namespace rigport
