// The no-mending verdict worked out the plain way, after the reading, from a
// document's lines (the verdict rigkit had before the reader learnt to work
// it out as it reads): the fuzz target and the tests hold the reader's
// verdicts to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/smd/SmdDocument.hpp"
#include "kit/smd/SmdFix.hpp"

namespace rigport::fuzz {

inline bool ReferenceNeedsNoMending(const SmdDocument& doc) {
  const auto& ends = doc.lineEnds.count;
  if (ends[static_cast<std::size_t>(LineEnd::Lf)] != 0 ||
      ends[static_cast<std::size_t>(LineEnd::Cr)] != 0 ||
      ends[static_cast<std::size_t>(LineEnd::CrCrLf)] != 0) {
    return false;
  }
  const auto count = doc.LineCount();
  const auto keywordStays = [&doc, count](std::uint32_t i) {
    if (i >= count || !IsFixedKeywordLine(doc, i)) return true;
    char buffer[256];
    return NormalKeywordForm(doc.Text(i), buffer) == doc.Text(i);
  };
  // Keyword lines stand outside sections, or open, close or (time) lie in one.
  std::uint32_t from = 0;  // the first line not yet looked at outside sections
  for (const SmdSection& s : doc.sections) {
    const std::uint32_t first = s.keywordLine != kNoLine ? s.keywordLine : s.firstLine;
    for (std::uint32_t i = from; i < first; ++i) {
      if (!keywordStays(i)) return false;
    }
    if (!keywordStays(s.keywordLine) || !keywordStays(s.endLine)) return false;
    if (s.kind == SectionKind::Skeleton) {
      for (std::uint32_t i = s.firstLine; i < s.firstLine + s.lineCount; ++i) {
        if (doc.lines[i].role == LineRole::Time && !keywordStays(i)) return false;
      }
    }
    from = s.endLine != kNoLine ? s.endLine + 1 : s.firstLine + s.lineCount;
  }
  for (std::uint32_t i = from; i < count; ++i) {
    if (!keywordStays(i)) return false;
  }
  // Data lines: one scan over the bytes; a byte it stops at is looked up in
  // the lines, and only one in a pose or vertex line's text counts.
  const std::string_view bytes = doc.bytes;
  for (std::size_t at = NextMendableByte(bytes, 0); at < bytes.size();) {
    const auto after = std::upper_bound(
        doc.lines.begin(), doc.lines.end(), at,
        [](std::size_t offset, const SmdLine& line) { return offset < line.begin; });
    const SmdLine& line = *(after - 1);
    if ((line.role == LineRole::Pose || line.role == LineRole::Vertex) &&
        at < line.begin + line.length) {
      return false;
    }
    if (after == doc.lines.end()) break;
    at = NextMendableByte(bytes, after->begin);
  }
  return true;
}

// How the readings that work the verdict out as they read differ from the
// plain verdict on doc (ReadSmdDocument of bytes), or the outline's kind and
// nodes from the document's where it has them; empty when they agree.
inline std::string VerdictMismatch(std::string_view bytes, const SmdDocument& doc) {
  const bool expected = ReferenceNeedsNoMending(doc);
  if (ReadSmdDocument(bytes, SmdReading::WithVerdict).NeedsNoMending() != expected) {
    return "the document's verdict";
  }
  const SmdOutline outline = ReadSmdOutline(bytes);
  if (outline.needsNoMending != expected) return "the outline's verdict";
  if (!expected) return {};
  if (outline.kind != doc.kind) return "the outline's kind";
  if (outline.nodes.size() != doc.nodes.size() || outline.nodeLines.size() != doc.nodes.size()) {
    return "the outline's node count";
  }
  for (std::size_t k = 0; k < doc.nodes.size(); ++k) {
    const std::string node = "the outline's node " + std::to_string(k) + ": ";
    if (outline.nodes[k].name != doc.nodes[k].name) return node + "name";
    if (outline.nodes[k].line != doc.nodes[k].line) return node + "line";
    if (outline.nodeLines[k] != doc.Text(doc.nodes[k].line)) return node + "text";
  }
  return {};
}

}  // namespace rigport::fuzz
