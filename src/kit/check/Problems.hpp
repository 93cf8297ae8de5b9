// What rigkit check reports: each problem's severity, its stable code (with
// the short name and summary the documents list) and the problem as found.
//
// Severity: error when rigport refuses the file or stops on it, warning when
// it converts the file but loses or misreads something, note when harmless.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rigport {

enum class Severity : std::uint8_t { Note, Warning, Error };
std::string_view SeverityName(Severity severity);

enum class ProblemCode : std::uint8_t {
  LfLineEnds,
  CrLineEnds,
  MixedLineEnds,
  DoubledCr,
  LineTooLong,
  KeywordIndented,
  KeywordSpacing,
  KeywordCase,
  BlankLine,
  NoNodes,
  NodeUnquoted,
  NodeNameEmpty,
  NodeNumbering,
  ParentUnreadable,
  ParentUnknown,
  ParentRange,
  TooManyNodes,
  NoTime0,
  ShortFrame,
  LongFrame,
  PoseNumbering,
  ShortPoseLine,
  TabSeparated,
  NumberReadAsZero,
  ShortVertexLine,
  BoneRange,
  BoneUnknown,
  WeightLinks,
  SeveralWeights,
  TriangleCut,
  TooManyTriangles,
  MaterialEmpty,
  MaterialBar,
  MaterialEnd,
  MaterialCut,
  TooManyMaterials,
  TooManyFrames,
  SectionNotClosed,
  SecondSection,
  SectionOrder,
  Refused,
};

struct ProblemCodeInfo {
  ProblemCode code;
  std::string_view name;     // the stable short name, as printed
  std::string_view summary;  // one line for listings
};
// Every code, in the order above.
std::span<const ProblemCodeInfo> ProblemCodes();
std::string_view ProblemCodeName(ProblemCode code);

struct Problem {
  std::uint32_t line;  // from 1; the first line where it occurs
  Severity severity;
  ProblemCode code;
  std::uint32_t count;  // occurrences: lines, or numbers where the message says so
  std::string message;
};

inline constexpr std::size_t kProblemCodeCount = static_cast<std::size_t>(ProblemCode::Refused) + 1;

}  // namespace rigport
