#include "kit/check/SmdCheck.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "base/Console.hpp"
#include "kit/files/KitText.hpp"
#include "kit/rigport/RigportTrace.hpp"
#include "kit/smd/DecimalText.hpp"
#include "kit/smd/SmdFix.hpp"
#include "smd/ReadSmdReference.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"

namespace rigport {
namespace {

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
constexpr std::size_t kCodeCount = std::size(kCodes);

constexpr bool CodesInOrder() {
  for (std::size_t i = 0; i < kCodeCount; ++i) {
    if (static_cast<std::size_t>(kCodes[i].code) != i) return false;
  }
  return kCodeCount == static_cast<std::size_t>(ProblemCode::Refused) + 1;
}
static_assert(CodesInOrder(), "kCodes lists every ProblemCode in order");

// A line's text for a message, in single quotes: control bytes escaped as
// everywhere else, long text shortened.
std::string Shown(std::string_view text) {
  constexpr std::size_t kShown = 48;
  std::string out = "'" + EscapeControls(text.substr(0, kShown));
  if (text.size() > kShown) out += "...";
  out += '\'';
  return out;
}

// Findings gathered while scanning: repeated ones counted in place, the few
// whose severity the run decides later kept apart until then.
class Findings {
 public:
  template <typename Message>
  void Add(ProblemCode code, Severity severity, std::uint32_t line, Message message) {
    Tally& tally = tallies_[static_cast<std::size_t>(code)][static_cast<std::size_t>(severity)];
    if (tally.count == 0 || line < tally.line) {
      tally.line = line;
      tally.message = message();
    }
    ++tally.count;
  }

  struct Single {
    ProblemCode code;
    Severity severity;
    std::uint32_t line;
    std::string message;
  };
  std::size_t AddSingle(ProblemCode code, Severity severity, std::uint32_t line,
                        std::string message) {
    singles_.push_back({code, severity, line, std::move(message)});
    return singles_.size() - 1;
  }
  std::vector<Single>& Singles() { return singles_; }
  Single* FindSingle(ProblemCode code) {
    for (Single& single : singles_) {
      if (single.code == code) return &single;
    }
    return nullptr;
  }

  // Folds the singles into the tallies; after this only the tallies count.
  void Settle() {
    for (Single& single : singles_) {
      Add(single.code, single.severity, single.line, [&] { return std::move(single.message); });
    }
    singles_.clear();
  }

  bool Has(ProblemCode code) const {
    for (const Tally& tally : tallies_[static_cast<std::size_t>(code)]) {
      if (tally.count > 0) return true;
    }
    return false;
  }
  bool HasSeverity(Severity severity) const {
    for (const auto& byCode : tallies_) {
      if (byCode[static_cast<std::size_t>(severity)].count > 0) return true;
    }
    return false;
  }
  // Moves the code's findings of one severity to another.
  void Regrade(ProblemCode code, Severity from, Severity to, std::string_view addition = {}) {
    auto& byCode = tallies_[static_cast<std::size_t>(code)];
    Tally& source = byCode[static_cast<std::size_t>(from)];
    if (source.count == 0 || from == to) return;
    Tally& target = byCode[static_cast<std::size_t>(to)];
    if (target.count == 0 || source.line < target.line) {
      target.line = source.line;
      target.message = std::move(source.message);
      target.message += addition;
    }
    target.count += source.count;
    source = Tally{};
  }

  std::vector<Problem> Take() {
    std::vector<Problem> problems;
    for (std::size_t c = 0; c < kCodeCount; ++c) {
      for (std::size_t s = 0; s < 3; ++s) {
        Tally& tally = tallies_[c][s];
        if (tally.count == 0) continue;
        std::string message = std::move(tally.message);
        if (tally.count > 1) {
          message += "; " + std::to_string(tally.count) + " lines like this, the first here";
        }
        problems.push_back({tally.line + 1, static_cast<Severity>(s), static_cast<ProblemCode>(c),
                            tally.count, std::move(message)});
      }
    }
    std::stable_sort(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) {
      if (a.line != b.line) return a.line < b.line;
      return a.severity > b.severity;
    });
    return problems;
  }

 private:
  struct Tally {
    std::uint32_t line = 0;
    std::uint32_t count = 0;
    std::string message;
  };
  std::array<std::array<Tally, 3>, kCodeCount> tallies_{};
  std::vector<Single> singles_;
};

// Words of a data line, whether a blank run between two of them holds
// anything but spaces (a tab), and which of the first 32 words are plainly
// decimal numbers: digits with at most one point and a sign only first, the
// shape rigport's ParseReal reads. The rest go to ParseRealChecked itself.
struct LineWords {
  std::size_t count = 0;
  bool tabbed = false;
  std::uint32_t plain = 0;  // bit k: word k is a plain decimal number
};

// Byte classes for ScanWords, one look-up a byte: a blank ends a word, a
// point or comma is counted, anything but a digit makes the word no plain
// number.
enum : std::uint8_t { kDigit = 0, kPointByte = 1, kOtherByte = 2, kBlankByte = 4 };
constexpr std::array<std::uint8_t, 256> ByteClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (std::size_t c = 0; c < 256; ++c) {
    classes[c] = c <= 32                ? kBlankByte
                 : c == '.' || c == ',' ? kPointByte
                 : c >= '0' && c <= '9' ? kDigit
                                        : kOtherByte;
  }
  return classes;
}
constexpr std::array<std::uint8_t, 256> kByteClass = ByteClasses();

LineWords ScanWords(std::string_view text, std::string_view* words, std::size_t max) {
  LineWords scan;
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const auto* p = begin;
  while (p < end && kByteClass[*p] == kBlankByte) ++p;
  while (p < end) {
    const auto* const start = p;
    if (*p == '-' || *p == '+') ++p;
    unsigned points = 0;
    unsigned classes = 0;
    for (; p < end; ++p) {
      const unsigned c = kByteClass[*p];
      if (c == kBlankByte) break;
      points += c & kPointByte;
      classes |= c;
    }
    if (scan.count < max) {
      words[scan.count] =
          text.substr(static_cast<std::size_t>(start - begin), static_cast<std::size_t>(p - start));
      if ((classes & kOtherByte) == 0 && points <= 1 && scan.count < 32) {
        scan.plain |= std::uint32_t{1} << scan.count;
      }
    }
    ++scan.count;
    bool gapTab = false;
    for (; p < end && kByteClass[*p] == kBlankByte; ++p) gapTab |= *p != ' ';
    scan.tabbed |= gapTab && p < end;
  }
  return scan;
}

class Checker {
 public:
  Checker(const SmdDocument& doc, const MendedLines& mended, const RigportVerdict& verdict)
      : doc_(doc), mended_(mended), verdict_(verdict) {}

  CheckResult Run() {
    CheckResult result;
    result.kind = doc_.kind;
    result.verdict = verdict_;
    trace_ = TraceRigport(mended_, doc_.kind);
    nodeCount_ = static_cast<std::uint32_t>(doc_.nodes.size());
    LineEnds();
    LongLines();
    Keywords();
    Sections();
    Nodes();
    Frames();
    Triangles();
    Stops();
    KeywordStakes();
    findings_.Settle();
    Reconcile();
    result.problems = findings_.Take();
    return result;
  }

 private:
  std::uint32_t LastLine() const { return doc_.LineCount() > 0 ? doc_.LineCount() - 1 : 0; }

  void LineEnds() {
    const SmdLineEndCounts& ends = doc_.lineEnds;
    const auto n = [&](LineEnd e) { return ends.count[static_cast<std::size_t>(e)]; };
    const auto first = [&](LineEnd e) { return ends.firstLine[static_cast<std::size_t>(e)]; };
    const LineEnd kinds[] = {LineEnd::Lf, LineEnd::CrLf, LineEnd::Cr, LineEnd::CrCrLf};
    int present = 0;
    for (const LineEnd e : kinds) present += n(e) > 0;
    if (present == 1) {
      if (n(LineEnd::Lf) > 0) {
        findings_.AddSingle(ProblemCode::LfLineEnds, Severity::Error, 0,
                            "the lines end in LF alone; rigport ends lines at CR only, so it reads "
                            "the whole file as one line (rigkit fix writes CR LF)");
      } else if (n(LineEnd::Cr) > 0) {
        findings_.AddSingle(ProblemCode::CrLineEnds, Severity::Note, 0,
                            "the lines end in CR alone, which rigport reads as line ends (rigkit "
                            "fix writes CR LF)");
      } else if (n(LineEnd::CrCrLf) > 0) {
        findings_.AddSingle(ProblemCode::DoubledCr, Severity::Warning, first(LineEnd::CrCrLf),
                            "the lines end in CR CR LF (a doubled CR, as sed 's/$/\\r/' makes of "
                            "CR LF lines); rigport reads an empty line after each (rigkit fix "
                            "writes CR LF)");
      }
      return;
    }
    if (present < 2) return;
    const LineEnd opening = doc_.lines[0].end;
    std::uint32_t start = kNoLine;
    for (const LineEnd e : kinds) {
      if (e != opening && n(e) > 0) start = std::min(start, first(e));
    }
    std::string counts;
    const char* names[] = {"LF", "CR LF", "CR", "CR CR LF"};
    for (std::size_t k = 0; k < 4; ++k) {
      if (n(kinds[k]) == 0) continue;
      if (!counts.empty()) counts += ", ";
      counts += std::to_string(n(kinds[k])) + " " + names[k];
    }
    const bool lf = n(LineEnd::Lf) > 0;
    const bool doubled = n(LineEnd::CrCrLf) > 0;
    std::string effect = "; rigport reads CR and CR LF alike";
    if (lf || doubled) {
      effect = "; rigport";
      if (lf) effect += " joins a line ended by LF alone to the next one";
      if (lf && doubled) effect += " and";
      if (doubled) effect += " reads an empty line after CR CR LF";
    }
    findings_.AddSingle(
        ProblemCode::MixedLineEnds, lf || doubled ? Severity::Warning : Severity::Note, start,
        "the line ends change kind here (" + counts + ")" + effect + " (rigkit fix writes CR LF)");
  }

  void LongLines() {
    for (std::uint32_t i = 0; i < doc_.LineCount(); ++i) {
      const SmdLine& line = doc_.lines[i];
      if (line.length <= kMaxLine || line.role == LineRole::Outside) continue;
      findings_.Add(ProblemCode::LineTooLong, Severity::Warning, i, [&] {
        return "the line has " + std::to_string(line.length) +
               " characters; rigport reads the first 255 and drops the rest";
      });
    }
  }

  // Keyword lines that rigport does not take for keywords; their severity
  // waits for KeywordStakes.
  void Keywords() {
    for (std::uint32_t i = 0; i < doc_.LineCount(); ++i) {
      if (!IsFixedKeywordLine(doc_, i)) continue;
      const std::string_view text = doc_.Text(i);
      char buffer[256];
      const std::string_view form = NormalKeywordForm(text, buffer);
      if (form == text) continue;
      const std::string_view trimmed = Trim(text);
      const std::string quoted = "\"" + std::string(form) + "\"";
      if (trimmed.size() != text.size()) {
        keywordSingles_.push_back(findings_.AddSingle(
            ProblemCode::KeywordIndented, Severity::Note, i,
            "keyword line " + Shown(text) + " has blanks around it; rigport takes only " + quoted +
                " exactly for the keyword"));
      }
      bool spacing = false;
      bool letterCase = false;
      std::size_t k = 0;
      for (std::size_t p = 0; p < trimmed.size(); ++p) {
        if (IsBlankByte(trimmed[p])) {
          std::size_t q = p;
          while (q < trimmed.size() && IsBlankByte(trimmed[q])) ++q;
          spacing |= q - p != 1 || trimmed[p] != ' ';
          p = q - 1;
          ++k;
          continue;
        }
        letterCase |= k < form.size() && trimmed[p] != form[k];
        ++k;
      }
      if (spacing) {
        keywordSingles_.push_back(
            findings_.AddSingle(ProblemCode::KeywordSpacing, Severity::Note, i,
                                "keyword line " + Shown(text) +
                                    " has a blank run other than one space inside; "
                                    "rigport takes only " +
                                    quoted + " exactly for the keyword"));
      }
      if (letterCase) {
        keywordSingles_.push_back(findings_.AddSingle(
            ProblemCode::KeywordCase, Severity::Note, i,
            "keyword line " + Shown(text) + " is not in lower case; rigport takes only " + quoted +
                " exactly for the keyword"));
      }
    }
  }

  void Sections() {
    bool seen[4] = {};
    const char* names[] = {"node list", "skeleton", "triangles section", "vertexanimation section"};
    for (const SmdSection& section : doc_.sections) {
      const auto kind = static_cast<std::size_t>(section.kind);
      const std::uint32_t at =
          section.keywordLine != kNoLine ? section.keywordLine : section.firstLine;
      if (section.kind != SectionKind::Other && seen[kind]) {
        findings_.AddSingle(ProblemCode::SecondSection, Severity::Warning, at,
                            std::string("a second ") + names[kind] + " (" +
                                Counted(section.lineCount, "line", "lines") +
                                "); rigport reads only the first, and this one is lost");
        continue;
      }
      seen[kind] = true;
      if (section.kind == SectionKind::Other || section.endLine != kNoLine) continue;
      // A model's skeleton is read up to its time 0 pose only; its end does not count.
      const bool needed = !(section.kind == SectionKind::Skeleton && doc_.kind == SmdKind::Model);
      findings_.AddSingle(
          ProblemCode::SectionNotClosed, needed ? Severity::Warning : Severity::Note, at,
          std::string("the ") + names[kind] + " has no \"end\" before " +
              (section.closedByKeyword ? "the next section" : "the end of the file") +
              (needed ? "; rigport reads on to the next \"end\" line" : ""));
    }
  }

  void Nodes() {
    if (doc_.nodes.size() > 65535) {
      findings_.AddSingle(ProblemCode::TooManyNodes, Severity::Error, doc_.nodes[65535].line,
                          "the node list has " + std::to_string(doc_.nodes.size()) +
                              " lines; rigport holds at most 65535 nodes");
    }
    for (std::uint32_t n = 0; n < nodeCount_; ++n) {
      const SmdNode& node = doc_.nodes[n];
      const std::uint32_t i = node.line;
      const std::string_view text = RigportLine(doc_, i);
      if (Trim(text).empty()) {
        findings_.Add(ProblemCode::BlankLine, Severity::Warning, i, [] {
          return std::string(
              "a blank line in the node list; rigport counts it as a node with "
              "parent 0");
        });
        continue;
      }
      if (!node.numberValid || node.number != static_cast<std::int32_t>(n)) {
        findings_.Add(ProblemCode::NodeNumbering, Severity::Warning, i, [&] {
          return "node " + std::to_string(n) + " is numbered " +
                 (node.numberValid ? std::to_string(node.number) : std::string("with no number")) +
                 "; rigport numbers nodes by their place, so parents, poses and vertex lines "
                 "that name a node by its number can mean another one";
        });
      }
      const std::int32_t read = ParseInteger(Trim(FieldAt(text, '"', 3)));
      const bool agrees = node.parentValid && node.parent == read;
      if (!node.quoted) {
        findings_.Add(ProblemCode::NodeUnquoted, agrees ? Severity::Note : Severity::Warning, i,
                      [&] {
                        return std::string("the node line has no name in double quotes") +
                               (agrees ? ""
                                       : "; rigport reads the parent after the closing "
                                         "quote, so it reads " +
                                             std::to_string(read));
                      });
      } else if (node.name.empty()) {
        findings_.Add(ProblemCode::NodeNameEmpty, agrees ? Severity::Note : Severity::Warning, i,
                      [&] {
                        return std::string("the node's name is empty") +
                               (agrees ? ""
                                       : "; after \"\" rigport finds no parent and reads " +
                                             std::to_string(read));
                      });
      } else if (!agrees) {
        findings_.Add(ProblemCode::ParentUnreadable, Severity::Warning, i, [&] {
          const std::string_view after = Trim(FieldAt(text, '"', 3));
          return "rigport reads the parent " + Shown(after) + " as " + std::to_string(read) +
                 (node.parentValid ? " instead of " + std::to_string(node.parent) : "");
        });
      }
      if (read < -1 || read > 254) {
        findings_.AddSingle(ProblemCode::ParentRange, Severity::Error, i,
                            "parent " + std::to_string(read) +
                                " is outside -1..254, the nodes a parent can name in rigport");
      } else if (read != -1 && static_cast<std::uint32_t>(read) >= nodeCount_) {
        findings_.Add(ProblemCode::ParentUnknown, Severity::Warning, i, [&] {
          return "parent " + std::to_string(read) + " names no node: the node list has " +
                 Counted(nodeCount_, "line", "lines");
        });
      }
    }
  }

  void Number(std::string_view word, std::uint32_t line) {
    if (ParseRealChecked(word, 0.0f).valid) return;
    DecimalText parts;
    if (ParseDecimalText(word, parts) && parts.hasExponent) {
      if (IsZeroValue(parts)) {
        findings_.Add(ProblemCode::NumberReadAsZero, Severity::Note, line, [&] {
          return "rigport reads no exponents: it reads " + Shown(word) +
                 " as 0, its value (rigkit fix writes it in plain digits)";
        });
      } else {
        findings_.Add(ProblemCode::NumberReadAsZero, Severity::Warning, line, [&] {
          return "rigport reads no exponents: it reads " + Shown(word) +
                 " as 0 (rigkit fix writes it in plain digits)";
        });
      }
      return;
    }
    findings_.Add(ProblemCode::NumberReadAsZero, Severity::Warning, line, [&] {
      return "rigport reads " + Shown(word) + " as 0: it is no plain decimal number";
    });
  }

  void Tabs(bool tabbed, std::uint32_t line) {
    if (!tabbed) return;
    findings_.Add(ProblemCode::TabSeparated, Severity::Warning, line, [] {
      return std::string(
          "fields separated by a tab: rigport splits at spaces only, reads the "
          "fields around it as one number, 0, and the later ones out of place "
          "(rigkit fix writes spaces)");
    });
  }

  void Frames() {
    if (doc_.kind == SmdKind::Model) {
      const SmdFrame* base = doc_.BasePose();
      if (base != nullptr && base->timeLine != kNoLine && base->timeValid && base->time == 0) {
        Frame(*base);
      }
      return;
    }
    for (const SmdFrame& frame : doc_.frames) {
      if (frame.timeLine != kNoLine) Frame(frame);
    }
  }

  void Frame(const SmdFrame& frame) {
    const bool model = doc_.kind == SmdKind::Model;
    const std::string name =
        model ? std::string("the time 0 pose") : "frame " + Shown(Trim(doc_.Text(frame.timeLine)));
    if (frame.poseCount < nodeCount_) {
      const std::uint32_t closing = frame.firstPose + frame.poseCount;
      const std::uint32_t at = closing < doc_.LineCount() ? closing : LastLine();
      std::string message = name + " has " + Counted(frame.poseCount, "pose line", "pose lines") +
                            " for " + Counted(nodeCount_, "node", "nodes") + " and ends here";
      message += model ? "; rigport reads the lines after it as the poses of the last nodes"
                       : "; rigport takes every frame as " + std::to_string(nodeCount_) +
                             " pose lines and one more, so it reads the frames after it out of "
                             "place";
      frameSingles_.push_back(
          findings_.AddSingle(ProblemCode::ShortFrame, Severity::Warning, at, std::move(message)));
    } else if (frame.poseCount > nodeCount_) {
      std::string message = name + " has " + Counted(frame.poseCount, "pose line", "pose lines") +
                            " for " + Counted(nodeCount_, "node", "nodes") +
                            "; this is the first past them";
      message += model ? ", and rigport reads none of them"
                       : "; rigport takes every frame as " + std::to_string(nodeCount_) +
                             " pose lines and one more, so it reads the frames after it out of "
                             "place";
      frameSingles_.push_back(findings_.AddSingle(ProblemCode::LongFrame, Severity::Warning,
                                                  frame.firstPose + nodeCount_,
                                                  std::move(message)));
    }
    std::string_view words[8];
    for (std::uint32_t k = 0; k < frame.poseCount; ++k) {
      const std::uint32_t i = frame.firstPose + k;
      const LineWords scan = ScanWords(RigportLine(doc_, i), words, 8);
      const std::size_t n = scan.count;
      const bool tabbed = scan.tabbed;
      if (n == 0) {
        findings_.Add(ProblemCode::BlankLine, Severity::Warning, i, [] {
          return std::string("a blank line in a frame; rigport reads it as a pose of zeros");
        });
        continue;
      }
      Tabs(tabbed, i);
      if (n < 7) {
        findings_.Add(ProblemCode::ShortPoseLine, Severity::Warning, i, [&] {
          return "the pose line has " + Counted(n, "field", "fields") +
                 "; rigport reads 7 (node, position, rotation) and takes the missing ones as 0";
        });
      }
      const IntegerWord number = ReadIntegerWord(words[0]);
      if (number.valid && number.value != static_cast<std::int32_t>(k) && k < nodeCount_) {
        findings_.Add(ProblemCode::PoseNumbering, Severity::Warning, i, [&] {
          return "the pose of node " + std::to_string(number.value) + " stands in place " +
                 std::to_string(k) + "; rigport takes poses by their place, so it is node " +
                 std::to_string(k) + "'s";
        });
      }
      for (std::size_t w = 1; w < n && w < 7; ++w) {
        if ((scan.plain >> w & 1) == 0) Number(words[w], i);
      }
    }
  }

  void Triangles() {
    if (doc_.trianglesSection == kNoLine) return;
    if (doc_.triangles.size() > kMaxTriangles) {
      findings_.AddSingle(ProblemCode::TooManyTriangles, Severity::Error,
                          doc_.triangles[kMaxTriangles].materialLine,
                          "the model has " + std::to_string(doc_.triangles.size()) +
                              " triangles; rigport holds at most 21845");
    }
    if (doc_.cutTriangleLines > 0) {
      const SmdSection& section = doc_.sections[doc_.trianglesSection];
      const std::uint32_t at =
          section.firstLine + 4 * static_cast<std::uint32_t>(doc_.triangles.size());
      findings_.AddSingle(ProblemCode::TriangleCut, Severity::Warning, at,
                          "the triangles end within this triangle, after " +
                              Counted(doc_.cutTriangleLines, "line", "lines") +
                              " of its 4; rigport drops it");
    }
    // Distinct names in order of first use, as the material list takes them.
    std::unordered_map<std::string_view, std::uint32_t> firstUse;
    std::vector<std::string_view> names;
    firstUse.reserve(512);
    std::string_view previous;
    std::string_view words[32];
    for (std::size_t t = 0; t < doc_.triangles.size(); ++t) {
      const std::uint32_t m = doc_.triangles[t].materialLine;
      const std::string_view name = Trim(RigportLine(doc_, m));
      if (t == 0 || name != previous) {
        if (firstUse.emplace(name, m).second) {
          names.push_back(name);
          Material(name, m, names.size());
        }
      }
      previous = name;
      for (std::uint32_t v = 1; v <= 3; ++v) Vertex(m + v, words);
    }
    // The list holds every name followed by "|", 255 characters in all.
    std::size_t length = 0;
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (length + names[k].size() + 1 <= 255) {
        length += names[k].size() + 1;
        continue;
      }
      const std::size_t after = names.size() - k - 1;
      findings_.AddSingle(
          ProblemCode::MaterialCut, Severity::Warning, firstUse[names[k]],
          "the material list holds 255 characters, each name followed by \"|\": " +
              Shown(names[k]) +
              (after > 0 ? " and " + Counted(after, "name", "names") + " after it do not fit whole"
                         : std::string(" does not fit whole")) +
              ", and their triangles are written with cut or other names");
      break;
    }
  }

  void Material(std::string_view name, std::uint32_t line, std::size_t distinct) {
    if (distinct == kMaxMaterials + 1) {
      findings_.AddSingle(ProblemCode::TooManyMaterials, Severity::Error, line,
                          Shown(name) + " is the 256th material name; rigport holds at most 255");
    }
    if (name.empty()) {
      findings_.AddSingle(ProblemCode::MaterialEmpty, Severity::Warning, line,
                          "an empty material name: the material list cannot hold it, so the "
                          "triangles of this and later materials are written with the names "
                          "after it");
    }
    if (name.find('|') != std::string_view::npos) {
      findings_.AddSingle(ProblemCode::MaterialBar, Severity::Warning, line,
                          "material name " + Shown(name) +
                              " holds \"|\", which separates the names in rigport's material "
                              "list: it is written as two, and later triangles take the wrong "
                              "names");
    }
    char buffer[256];
    if (name != "end" && NormalKeywordForm(name, buffer) == "end") {
      findings_.AddSingle(ProblemCode::MaterialEnd, Severity::Warning, line,
                          "a material named " + Shown(name) +
                              ": rigport reads it as a name, but readers that ignore case take "
                              "it for the end of the triangles");
    }
  }

  void Vertex(std::uint32_t i, std::string_view (&words)[32]) {
    const LineWords scan = ScanWords(RigportLine(doc_, i), words, 32);
    const std::size_t n = scan.count;
    const bool tabbed = scan.tabbed;
    if (n == 0) {
      findings_.Add(ProblemCode::BlankLine, Severity::Warning, i, [] {
        return std::string("a blank line for a vertex; rigport reads a vertex of zeros on node 0");
      });
      return;
    }
    Tabs(tabbed, i);
    if (n < 9) {
      findings_.Add(ProblemCode::ShortVertexLine, Severity::Warning, i, [&] {
        return "the vertex line has " + Counted(n, "field", "fields") +
               "; rigport reads 9 (node, position, normal, u, v) and takes the missing ones as 0";
      });
    }
    const IntegerWord bone = ReadIntegerWord(words[0]);
    if (!bone.valid) {
      findings_.Add(ProblemCode::NumberReadAsZero, Severity::Warning, i, [&] {
        return "rigport reads the vertex node " + Shown(words[0]) + " as 0: it is no integer";
      });
    } else if (bone.value < 0 || bone.value > 255) {
      findings_.AddSingle(ProblemCode::BoneRange, Severity::Error, i,
                          "vertex node " + std::to_string(bone.value) +
                              " is outside 0..255, the nodes a vertex can name in rigport");
    } else if (static_cast<std::uint32_t>(bone.value) >= nodeCount_) {
      findings_.Add(ProblemCode::BoneUnknown, Severity::Warning, i, [&] {
        return "vertex node " + std::to_string(bone.value) + " names no node: the node list has " +
               Counted(nodeCount_, "line", "lines");
      });
    }
    for (std::size_t w = 1; w < n && w < 9; ++w) {
      if ((scan.plain >> w & 1) == 0) Number(words[w], i);
    }
    const WeightLinks links = ReadWeightLinks(words, std::min<std::size_t>(n, 32));
    if (links.count == 0) return;
    const IntegerWord heaviest = ReadIntegerWord(words[kLinkWords + 2 * links.heaviest]);
    if (heaviest.valid && heaviest.value != bone.value) {
      findings_.Add(ProblemCode::WeightLinks, Severity::Warning, i, [&] {
        return "the vertex is bound to node " + std::to_string(bone.value) +
               " (its first field), but its heaviest weight link is node " +
               std::to_string(heaviest.value) +
               "; rigport binds the first field (rigkit fix --bind-from-links binds the link)";
      });
    }
    if (links.count > 1) {
      findings_.Add(ProblemCode::SeveralWeights, Severity::Warning, i, [&] {
        return "the vertex line has " + std::to_string(links.count) +
               " weight links; rigport binds one node per vertex and loses the other weights";
      });
    }
  }

  // Upgrades the first single of a code to an error, or adds one.
  void MarkError(ProblemCode code, std::uint32_t line, std::string message) {
    if (Findings::Single* single = findings_.FindSingle(code)) {
      single->severity = Severity::Error;
      return;
    }
    findings_.AddSingle(code, Severity::Error, line, std::move(message));
  }

  void MarkFrame(std::string_view closing) {
    for (const std::size_t index : frameSingles_) {
      Findings::Single& single = findings_.Singles()[index];
      single.severity = Severity::Error;
      single.message += std::string("; ") + std::string(closing);
      return;
    }
    findings_.AddSingle(ProblemCode::SectionOrder, Severity::Error, LastLine(),
                        "rigport stops here: " + std::string(closing));
  }

  // A list left without its end makes rigport read on into what follows,
  // which is where it then stops: that list is the cause.
  bool MarkOpenSection() {
    for (Findings::Single& single : findings_.Singles()) {
      if (single.code == ProblemCode::SectionNotClosed && single.severity == Severity::Warning) {
        single.severity = Severity::Error;
        return true;
      }
    }
    return false;
  }

  // The line a missing base pose is reported at: the skeleton's first frame,
  // else the skeleton, else where rigport began to look.
  std::uint32_t BasePoseLine() const {
    if (!doc_.frames.empty() && doc_.frames.front().timeLine != kNoLine) {
      return doc_.frames.front().timeLine;
    }
    if (doc_.skeletonSection != kNoLine) {
      const SmdSection& skeleton = doc_.sections[doc_.skeletonSection];
      return skeleton.keywordLine != kNoLine ? skeleton.keywordLine : skeleton.firstLine;
    }
    const TraceSearch* search = trace_.Search(TraceStep::Time0);
    return search != nullptr && search->from < doc_.LineCount() ? search->from : LastLine();
  }

  // Where rigport stops even on the file as rigkit fix would make it: an
  // error no rewrite mends.
  void Stops() {
    const std::uint32_t at = trace_.stopLine != kNoLine ? trace_.stopLine : LastLine();
    switch (trace_.stop) {
      case TraceStop::NodesNotClosed:
      case TraceStop::NoTime0:
      case TraceStop::NoTriangles:
      case TraceStop::TrianglesNotClosed:
        if (MarkOpenSection()) return;
        break;
      default:
        break;
    }
    switch (trace_.stop) {
      case TraceStop::None:
        return;
      case TraceStop::NoNodes:
        return MarkError(ProblemCode::NoNodes, 0, "the file has no node list: no line \"nodes\"");
      case TraceStop::NodesNotClosed:
        return MarkError(ProblemCode::SectionNotClosed, at,
                         "the node list has no \"end\"; rigport stops at the end of the file");
      case TraceStop::TooManyNodes:
        return MarkError(ProblemCode::TooManyNodes, at,
                         "the node list has " + std::to_string(trace_.nodeCount) +
                             " lines; rigport holds at most 65535 nodes");
      case TraceStop::ParentRange:
        return MarkError(ProblemCode::ParentRange, at, "a parent outside -1..254");
      case TraceStop::NoTime0:
        return MarkError(ProblemCode::NoTime0, BasePoseLine(),
                         "no line \"time 0\" after the node list: rigport finds no base pose");
      case TraceStop::PoseCut:
        return MarkFrame("the file ends within the time 0 pose");
      case TraceStop::NoTrianglesAfterPose: {
        if (!frameSingles_.empty()) {
          return MarkFrame("rigport finds no \"triangles\" after the time 0 pose as it reads it");
        }
        const TraceSearch* time0 = trace_.Search(TraceStep::Time0);
        return MarkError(ProblemCode::SectionOrder,
                         time0 != nullptr && time0->found != kNoLine ? time0->found : at,
                         "the time 0 pose comes after the triangles; rigport reads the pose first "
                         "and finds no \"triangles\" after it");
      }
      case TraceStop::NoTriangles:
        return MarkError(ProblemCode::SectionOrder, at,
                         "rigport finds no \"triangles\" line after the node list");
      case TraceStop::TrianglesNotClosed:
        return MarkError(ProblemCode::SectionNotClosed, at,
                         "the triangles section has no \"end\"; rigport stops at the end of "
                         "the file");
      case TraceStop::TooManyTriangles:
        return MarkError(ProblemCode::TooManyTriangles, at,
                         "the model has " + std::to_string(trace_.triangleCount) +
                             " triangles; rigport holds at most 21845");
      case TraceStop::TriangleCut:
        return MarkError(ProblemCode::SectionOrder, at,
                         "rigport reads the triangles from a later \"triangles\" line than it "
                         "counted them at, and the file ends within them");
      case TraceStop::BoneRange:
        return MarkError(ProblemCode::BoneRange, at, "a vertex node outside 0..255");
      case TraceStop::TooManyMaterials:
        return MarkError(ProblemCode::TooManyMaterials, at,
                         "more than 255 material names; rigport holds at most 255");
      case TraceStop::FramesNotClosed:
        if (!frameSingles_.empty()) {
          return MarkFrame(
              "rigport then finds no \"end\" where a frame ends, up to the end of "
              "the file");
        }
        return MarkError(ProblemCode::SectionNotClosed, at,
                         "the skeleton has no \"end\" where rigport looks for one; it stops at "
                         "the end of the file");
      case TraceStop::TooManyFrames: {
        // At the first frame past the limits, when the frames are where rigport counts them.
        const std::size_t k =
            trace_.nodeCount > 0 ? std::min<std::size_t>(65535, 65535 / trace_.nodeCount) : 65535;
        const std::uint32_t first = k < doc_.frames.size() && doc_.frames[k].timeLine != kNoLine
                                        ? doc_.frames[k].timeLine
                                        : at;
        return MarkError(ProblemCode::TooManyFrames, first,
                         "the animation has " + std::to_string(trace_.frameCount) + " frames of " +
                             Counted(trace_.nodeCount, "node", "nodes") +
                             "; rigport holds at most 65535 frames and 65535 poses");
      }
      case TraceStop::FrameOverflow:
      case TraceStop::FrameCut:
        return MarkError(ProblemCode::SectionOrder, at,
                         "a \"time 0\" line before the node list's end: rigport counts the "
                         "frames after the node list but reads them from that line");
    }
  }

  // Each keyword line rigport looks for and takes once mended, judged by
  // what rigport does when the lines of that keyword alone are left as they
  // are: it stops (an error), it takes another line for the keyword (a
  // warning), or it never looks for that line (a note).
  void KeywordStakes() {
    std::uint32_t judged = kNoLine;
    for (const std::size_t index : keywordSingles_) {
      const std::uint32_t line = findings_.Singles()[index].line;
      if (line == judged) continue;
      judged = line;
      const TraceSearch* used = nullptr;
      for (std::uint32_t k = 0; k < trace_.searchCount; ++k) {
        if (trace_.searches[k].found == line) used = &trace_.searches[k];
      }
      if (used == nullptr) continue;
      // This keyword's lines left as they are, every other problem mended.
      const RigportTrace alone = TraceRigport(mended_, doc_.kind, {&doc_, mended_.Text(line)});
      Severity severity = Severity::Error;
      std::string addition = "; as it is, rigport refuses the file for it (rigkit fix mends it)";
      if (alone.stop == TraceStop::None) {
        severity = Severity::Warning;
        const TraceSearch* instead = alone.Search(used->step);
        addition = instead != nullptr && instead->found != kNoLine
                       ? "; as it is, rigport takes line " + std::to_string(instead->found + 1) +
                             " for it instead (rigkit fix mends it)"
                       : "; as it is, rigport reads the file otherwise (rigkit fix mends it)";
      }
      for (const std::size_t other : keywordSingles_) {
        Findings::Single& single = findings_.Singles()[other];
        if (single.line != line) continue;
        single.severity = severity;
        single.message += addition;
      }
    }
  }

  // The verdict of rigport's own readers on the bytes decides whether there
  // is an error: at least one exactly when they refuse the file.
  void Reconcile() {
    const bool hasError = findings_.HasSeverity(Severity::Error);
    if (verdict_.refused && !hasError) {
      for (const ProblemCode code : {ProblemCode::MixedLineEnds, ProblemCode::DoubledCr}) {
        if (findings_.Has(code)) {
          for (const Severity from : {Severity::Warning, Severity::Note}) {
            findings_.Regrade(code, from, Severity::Error,
                              "; as the file is stored, rigport refuses it");
          }
          return;
        }
      }
      // With its line ends right, a file rigport refuses as it is but not
      // once mended is refused for its keyword lines: those rigport takes
      // once mended stop it together, though each of them alone would not.
      bool keywords = false;
      for (const ProblemCode code :
           {ProblemCode::KeywordIndented, ProblemCode::KeywordSpacing, ProblemCode::KeywordCase}) {
        if (!findings_.Has(code)) continue;
        keywords = true;
        findings_.Regrade(code, Severity::Warning, Severity::Error,
                          "; with the other keyword lines rigport cannot use as they are, it "
                          "refuses the file");
      }
      if (keywords && findings_.HasSeverity(Severity::Error)) return;
      findings_.Add(ProblemCode::Refused, Severity::Error, 0,
                    [&] { return "rigport refuses the file: " + verdict_.detail; });
    } else if (!verdict_.refused && hasError) {
      for (std::size_t c = 0; c < kCodeCount; ++c) {
        findings_.Regrade(static_cast<ProblemCode>(c), Severity::Error, Severity::Warning,
                          "; as the file is stored, with its line ends, rigport reads it all the "
                          "same");
      }
    }
  }

  const SmdDocument& doc_;
  const MendedLines& mended_;
  const RigportVerdict& verdict_;
  RigportTrace trace_;
  std::uint32_t nodeCount_ = 0;
  Findings findings_;
  std::vector<std::size_t> keywordSingles_;
  std::vector<std::size_t> frameSingles_;
};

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
  return "?";
}

std::span<const ProblemCodeInfo> ProblemCodes() {
  return kCodes;
}

std::string_view ProblemCodeName(ProblemCode code) {
  return kCodes[static_cast<std::size_t>(code)].name;
}

std::size_t CheckResult::CountOf(Severity severity) const {
  return static_cast<std::size_t>(std::count_if(
      problems.begin(), problems.end(), [&](const Problem& p) { return p.severity == severity; }));
}

CheckResult CheckDocument(const SmdDocument& doc, const RigportVerdict& verdict) {
  // Each problem is judged on the file as rigkit fix would make it.
  const MendedLines mended(doc);
  return Checker(doc, mended, verdict).Run();
}

CheckResult CheckFixedDocument(const SmdDocument& doc, const RigportVerdict& verdict) {
  return Checker(doc, MendedLines::AsTheyAre(doc), verdict).Run();
}

CheckResult CheckSmd(std::string_view bytes, const std::string& name) {
  const SmdDocument doc = ReadSmdDocument(bytes);
  return CheckDocument(doc, ReadAsRigport(bytes, doc.kind, name));
}

}  // namespace rigport
