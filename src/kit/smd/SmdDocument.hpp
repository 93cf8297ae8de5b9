// The lenient SMD reader under every rigkit command: a file's bytes split into
// lines with any line end, each line given its role by its place, and the
// node list, the frames and the triangles picked out, all as views into the
// caller's buffer (which must outlive the document).
//
// Lines. A line ends at LF, CR LF, CR, or CR CR LF. CR CR LF is one line end,
// not a CR line and an empty CR LF line: it is what `sed 's/$/\r/'` makes of a
// CR LF file, and counting it as one keeps the author's line numbers (as vim
// and less count them; editors that take a lone CR for a line end show an
// empty line after each). A last line without a line end is a line; a file
// that ends with a line end has no empty line after it. Lines are numbered
// from 1 as an editor counts them: line number = index + 1.
//
// Places. Between sections, a line is a keyword when trimmed, lower-cased and
// with its inner blank runs made one space it reads `version N`, `nodes`,
// `skeleton`, `triangles` or `vertexanimation`; other lines there (comments,
// blank lines) are outside every section. `end` (read the same way) closes
// the node list and the skeleton; inside the skeleton a line whose first
// word is `time` (any case) starts a frame and every other line is a pose
// line. In the triangles section lines come in groups of a material line and
// three vertex lines, and only a line that reads exactly `end` once trimmed
// closes it (case kept: a material may be named `End`); such a line in a
// vertex place closes it too, leaving the last triangle cut. A node list or
// skeleton that meets another section's keyword before its `end`, or a node
// list that meets a `time` line, is closed there; a `time` line at the top
// level opens a skeleton. Blank lines inside a section keep the role of their
// place, as rigport reads them.
//
// The reader never fails and holds no state beyond the document: documents
// may be read on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rigport {

inline constexpr std::uint32_t kNoLine = UINT32_MAX;

enum class LineEnd : std::uint8_t { None, Lf, CrLf, Cr, CrCrLf };

enum class LineRole : std::uint8_t {
  Outside,       // between sections: blank, comment, anything unknown
  Version,       // `version N`
  NodesKeyword,  // `nodes`
  SkeletonKeyword,
  TrianglesKeyword,
  OtherKeyword,  // `vertexanimation`: a section rigport never reads
  End,           // the `end` closing a section
  Node,          // a line of the node list
  Time,          // `time N` in the skeleton
  Pose,          // a line of a frame
  Material,      // the first line of a triangle
  Vertex,        // lines 2 to 4 of a triangle
  OtherLine,     // a line inside a vertexanimation section
};

enum class SectionKind : std::uint8_t { Nodes, Skeleton, Triangles, Other };

enum class SmdKind : std::uint8_t { Model, Animation };

struct SmdLine {
  std::size_t begin;   // offset of its first byte in the buffer
  std::size_t length;  // bytes before the line end
  LineEnd end;
  LineRole role;
  // For keyword roles: the line differs from its keyword's normal form only
  // by case, blanks around it and the length of its inner blank runs
  // (always true for an End line of the triangles section).
  bool keywordForm;
};

struct SmdSection {
  SectionKind kind;
  std::uint32_t keywordLine;  // kNoLine for a skeleton opened by a `time` line
  std::uint32_t firstLine;    // the first line after the keyword
  std::uint32_t lineCount;    // lines between the keyword and the end
  std::uint32_t endLine;      // kNoLine: not closed
  // Not closed because another section's keyword came (rather than the end of the file).
  bool closedByKeyword;
};

struct SmdNode {
  std::uint32_t line;
  std::int32_t number;    // the first word, by rigport's ParseInteger
  bool numberValid;       // the first word is an integer
  std::string_view name;  // between the quotes; the second word when there are none
  bool quoted;            // the name stands between two double quotes
  std::int32_t parent;    // the word after the name, by ParseInteger
  bool parentValid;
};

struct SmdFrame {
  std::uint32_t timeLine;  // kNoLine for pose lines before the skeleton's first `time`
  std::int32_t time;       // the number after `time`
  bool timeValid;
  std::uint32_t firstPose;  // pose lines are firstPose .. firstPose + poseCount - 1
  std::uint32_t poseCount;
};

struct SmdTriangle {
  std::uint32_t materialLine;  // the vertex lines are the three after it
};

struct SmdLineEndCounts {
  std::uint32_t count[5] = {};  // by LineEnd
  std::uint32_t firstLine[5] = {kNoLine, kNoLine, kNoLine, kNoLine, kNoLine};
};

struct SmdDocument {
  std::string_view bytes;
  std::vector<SmdLine> lines;
  std::vector<SmdSection> sections;  // in file order
  SmdLineEndCounts lineEnds;
  // What a reader takes: the first section of each kind.
  std::uint32_t nodesSection = kNoLine;  // index into sections
  std::uint32_t skeletonSection = kNoLine;
  std::uint32_t trianglesSection = kNoLine;
  std::vector<SmdNode> nodes;          // of the first node list
  std::vector<SmdFrame> frames;        // of the first skeleton
  std::vector<SmdTriangle> triangles;  // complete groups of the first triangles section
  std::uint32_t cutTriangleLines = 0;  // lines of its last group when cut (1 to 3)
  SmdKind kind = SmdKind::Animation;   // Model when there is a triangles section

  std::uint32_t LineCount() const { return static_cast<std::uint32_t>(lines.size()); }
  std::string_view Text(std::uint32_t line) const {
    return bytes.substr(lines[line].begin, lines[line].length);
  }
  // The frame whose time line normalises to `time 0`, or the first frame
  // when none does; nullptr when the skeleton has no frame.
  const SmdFrame* BasePose() const;
  // True when `rigkit fix` certainly leaves every byte as it is: every line
  // ends in CR LF (the last may have none), every keyword line is in its
  // normal form, and no pose or vertex line holds a tab or other control
  // byte, a byte from 128 or an exponent letter. Worked out as the lines are
  // read, and only by a reading WithVerdict; false for any other. False may
  // still be a file the fix leaves alone (an exponent kept as the line's 255
  // characters allow).
  bool NeedsNoMending() const { return noMending; }
  bool noMending = false;  // set by ReadSmdDocument
};

// What ReadSmdDocument works out besides the lines and their roles.
enum class SmdReading : std::uint8_t {
  Lines,        // no verdict: NeedsNoMending says false
  WithVerdict,  // NeedsNoMending's verdict too, from the same looks at the bytes
};

SmdDocument ReadSmdDocument(std::string_view bytes, SmdReading reading = SmdReading::Lines);

// What a reader of a file that needs no mending takes from the lenient
// reading, by the same reader without the line table: the kind and the
// first node list. When needsNoMending is false the reading stopped where
// it saw that and nothing else is filled: the file is for the document and
// the fix.
struct SmdOutline {
  bool needsNoMending = false;  // as SmdDocument::NeedsNoMending
  SmdKind kind = SmdKind::Animation;
  std::vector<SmdNode> nodes;
  std::vector<std::string_view> nodeLines;  // each node's line, as SmdDocument::Text gives it
};

SmdOutline ReadSmdOutline(std::string_view bytes);

// Blank as rigport trims: any byte from 0 to 32.
inline bool IsBlankByte(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// Splits text at runs of blanks: stores the first `max` words in words and
// returns how many there are in all.
std::size_t SplitWords(std::string_view text, std::string_view* words, std::size_t max);

// The keyword a line is a form of: trimmed, lower-cased, inner blank runs
// one space; for `version` and `time` the number (decimal digits, a sign
// allowed) is kept as written. Empty
// when the line is no keyword form. Writes at most 255 bytes into buffer.
std::string_view NormalKeywordForm(std::string_view text, char (&buffer)[256]);

// The weight links of a vertex line split into words (SplitWords): word 10
// is their number in decimal digits, then a node and a weight for each. Links the line
// declares but does not hold are not counted. rigkit's own reading, by exact
// decimal value; rigport's reader weighs the links by its number rules
// (smd/ReadSmdReference.cpp).
struct VertexLinks {
  std::uint32_t count = 0;     // links present: words[10 + 2k] node, words[11 + 2k] weight
  std::uint32_t declared = 0;  // the number word 10 gives (0 when it is no integer)
  std::uint32_t heaviest = 0;  // the link of the largest weight, the first on a tie, by
                               // exact decimal value; weights that are no number lose
};
inline constexpr std::size_t kLinkWords = 10;  // words before the first link's node
VertexLinks ReadVertexLinks(const std::string_view* words, std::size_t wordCount);

// An integer field as rigport reads it (ParseInteger), and whether the text
// is an integer at all (ParseInteger gives 0 for anything else).
struct IntegerWord {
  std::int32_t value;
  bool valid;
};
IntegerWord ReadIntegerWord(std::string_view text);

// The first byte at or after from that may have a pose or vertex line's
// words rewritten by the fix: a control byte other than CR and LF, a byte
// from 128, or e in either case (an exponent). The fix looks for these, 64
// bytes a look, so one scan passes over many lines; the verdict marks the
// same bytes in the looks that find the line ends.
std::size_t NextMendableByte(std::string_view bytes, std::size_t from);

}  // namespace rigport
