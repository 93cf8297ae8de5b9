// The rewrite behind `rigkit fix`: a document made into bytes rigport reads as
// the lenient reader reads them, with nothing else changed. Line by line:
// - every line end becomes CR LF (CR LF ends stay, a last line without one stays so);
// - keyword lines (version, nodes, skeleton, triangles, vertexanimation, end,
//   time N, by their place) take their normal form: trimmed, lower-cased,
//   inner blank runs one space;
// - in pose and vertex lines, blank runs between words that hold a tab (or
//   another control byte) become one space;
// - in pose and vertex lines, numbers written with an exponent (all words but
//   the first) are written in plain digits with the same decimal value, as far
//   as the line stays within 255 characters (the others stay as written);
// - with bindFromLinks, a vertex line's first word becomes the node of its
//   heaviest weight link when that is another node, the links read from the
//   line as it is written out (a number of links or a node written with an
//   exponent counts as its plain digits), so that a second fix binds the same.
// The line count stays, and a document that needs none of this comes out as
// its bytes. Pure: no state beyond the arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/smd/SmdDocument.hpp"

namespace rigport {

enum class FixChange : std::uint8_t {
  LineEnds,       // lines whose end became CR LF
  Keywords,       // keyword lines put in their normal form
  Tabs,           // lines whose tab runs became spaces
  Exponents,      // lines with numbers written in plain digits (items: numbers)
  ExponentsKept,  // lines with exponent numbers kept, the line would pass 255 (items: numbers)
  Bindings,       // vertex lines bound to their heaviest link (items: other links)
};
inline constexpr std::size_t kFixChangeKinds = 6;

struct FixTally {
  std::uint32_t lines = 0;
  std::uint64_t items = 0;
  std::uint32_t first[3] = {kNoLine, kNoLine, kNoLine};  // the first lines, by index
};

struct FixOptions {
  bool bindFromLinks = false;
};

struct FixResult {
  std::string bytes;
  bool changed = false;
  FixTally tally[kFixChangeKinds];
  // The weight links of every linked vertex line but the one kept, whether
  // or not the line's first word changed: the mesh text binds one node each.
  std::uint64_t otherLinks = 0;

  const FixTally& Of(FixChange change) const { return tally[static_cast<std::size_t>(change)]; }
};

FixResult FixSmd(const SmdDocument& doc, const FixOptions& options);

// The same for a document whose bytes are given back as they are copied:
// release(offset) is called now and then with an offset before which no byte
// of doc.bytes is read again. When nothing changes, bytes stays empty (the
// fixed file is doc.bytes itself) and nothing is released.
FixResult FixSmdReleasing(const SmdDocument& doc, const FixOptions& options,
                          const std::function<void(std::size_t)>& release);

// What the fix (without bindFromLinks) makes of each line of a document,
// without the bytes of the fixed file: the lines it rewrites are held, every
// other line is the document's own text (a line end is no part of a line's
// text). The fix keeps the line count and every line's role, so the
// document's sections are the fixed file's too.
class MendedLines {
 public:
  explicit MendedLines(const SmdDocument& doc);
  // The lines of a document the fix leaves as it is (one it wrote), without
  // looking.
  static MendedLines AsTheyAre(const SmdDocument& doc) { return MendedLines(doc, 0); }

  const SmdDocument& Document() const { return doc_; }
  std::uint32_t LineCount() const { return doc_.LineCount(); }
  // Whether the fix rewrites any line's text.
  bool RewritesAny() const { return !lines_.empty(); }
  // Inline for the usual document, which needs no line rewritten.
  std::string_view Text(std::uint32_t line) const {
    return lines_.empty() ? doc_.Text(line) : RewrittenText(line);
  }

 private:
  std::string_view RewrittenText(std::uint32_t line) const;
  MendedLines(const SmdDocument& doc, int) : doc_(doc), starts_{0} {}

  const SmdDocument& doc_;
  std::vector<bool> rewritten_;       // by line; empty when none is
  std::vector<std::uint32_t> lines_;  // the rewritten lines, in order
  std::vector<std::size_t> starts_;   // line k's text: text_[starts_[k], starts_[k + 1])
  std::string text_;
};

// Whether the line's role is one whose text the fix puts in normal form
// (asked of every line, so inline).
inline bool IsFixedKeywordLine(const SmdDocument& doc, std::uint32_t line) {
  const SmdLine& l = doc.lines[line];
  switch (l.role) {
    case LineRole::Version:
    case LineRole::NodesKeyword:
    case LineRole::SkeletonKeyword:
    case LineRole::TrianglesKeyword:
    case LineRole::OtherKeyword:
    case LineRole::End:
    case LineRole::Time:
      return l.keywordForm;
    default:
      return false;
  }
}

}  // namespace rigport
