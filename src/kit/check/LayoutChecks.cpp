/*
 * Checks the document's text layout: line ends, overlong lines, the spelling of keyword lines and
 * the closing of sections. Keyword and section problems become singles, so they must be added
 * before Settle; the keyword ones also leave their index in run.keywordSingles for the later
 * judgement. CheckLineEnds needs the opposite order: it looks at the severities already settled,
 * grades its own finding and adds it to the tallies directly.
 */
#include <algorithm>
#include <string>

#include "kit/check/CheckRun.hpp"
#include "kit/files/KitText.hpp"
#include "text/Lines.hpp"

namespace rigport {

namespace {

// CheckLineEnds pairs this order with its table of names, so a change here has to be made there
// too.
constexpr LineEnd kLineEndKinds[] = {LineEnd::Lf, LineEnd::CrLf, LineEnd::Cr, LineEnd::CrCrLf};

// Counts kinds, not lines: 40 lines in CR LF and 2 in LF give 2.
int LineEndKindsPresent(const SmdLineEndCounts& ends) {
  int present = 0;
  for (const LineEnd e : kLineEndKinds) present += ends.count[static_cast<std::size_t>(e)] > 0;
  return present;
}

}  // namespace

// CR LF alone, CR alone and a document with no line end at all give false; CR mixed with CR LF
// gives true, although rigport reads those two alike.
bool LineEndsReported(const SmdDocument& doc) {
  const SmdLineEndCounts& ends = doc.lineEnds;
  return LineEndKindsPresent(ends) > 1 || ends.count[static_cast<std::size_t>(LineEnd::Lf)] > 0 ||
         ends.count[static_cast<std::size_t>(LineEnd::CrCrLf)] > 0;
}

void CheckLineEnds(CheckRun& run) {
  const SmdLineEndCounts& ends = run.doc.lineEnds;
  const auto n = [&](LineEnd e) { return ends.count[static_cast<std::size_t>(e)]; };
  const auto first = [&](LineEnd e) { return ends.firstLine[static_cast<std::size_t>(e)]; };
  // Mixed or doubled line ends are the cause when rigport refuses the file
  // as stored and nothing else found explains it: once mended it reads on.
  const bool cause = run.verdict.refused && !run.findings.HasSeverity(Severity::Error);
  // Raises before it grades. A raise happens only when rigport refuses the file, and GradeError
  // then leaves the error standing; the LF finding comes in as an error already and drops to a
  // warning when rigport reads the file.
  const auto add = [&](ProblemCode code, Severity severity, std::uint32_t line,
                       std::string message) {
    if (cause && (code == ProblemCode::MixedLineEnds || code == ProblemCode::DoubledCr)) {
      severity = Severity::Error;
      message += "; as the file is stored, rigport refuses it";
    }
    GradeError(run.verdict.refused, severity, message);
    run.findings.Add(code, severity, line, [&] { return std::move(message); });
  };
  const int present = LineEndKindsPresent(ends);
  if (present == 1) {
    if (n(LineEnd::Lf) > 0) {
      add(ProblemCode::LfLineEnds, Severity::Error, 0,
          "the lines end in LF alone; rigport ends lines at CR only, so it reads "
          "the whole file as one line (rigkit fix writes CR LF)");
    } else if (n(LineEnd::Cr) > 0) {
      add(ProblemCode::CrLineEnds, Severity::Note, 0,
          "the lines end in CR alone, which rigport reads as line ends (rigkit "
          "fix writes CR LF)");
    } else if (n(LineEnd::CrCrLf) > 0) {
      add(ProblemCode::DoubledCr, Severity::Warning, first(LineEnd::CrCrLf),
          "the lines end in CR CR LF (a doubled CR, as sed 's/$/\\r/' makes of "
          "CR LF lines); rigport reads an empty line after each (rigkit fix "
          "writes CR LF)");
    }
    // CR LF throughout falls through the branches above and adds nothing.
    return;
  }
  // No line end at all, as in an empty document or a single open line. Past this test two kinds
  // are present, so lines[0] exists.
  if (present < 2) return;
  const LineEnd opening = run.doc.lines[0].end;
  std::uint32_t start = kNoLine;
  for (const LineEnd e : kLineEndKinds) {
    if (e != opening && n(e) > 0) start = std::min(start, first(e));
  }
  // Lists the kinds present in table order, as in "2 LF, 40 CR LF".
  std::string counts;
  const char* names[] = {"LF", "CR LF", "CR", "CR CR LF"};
  for (std::size_t k = 0; k < 4; ++k) {
    if (n(kLineEndKinds[k]) == 0) continue;
    if (!counts.empty()) counts += ", ";
    counts += std::to_string(n(kLineEndKinds[k])) + " " + names[k];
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
  add(ProblemCode::MixedLineEnds, lf || doubled ? Severity::Warning : Severity::Note, start,
      "the line ends change kind here (" + counts + ")" + effect + " (rigkit fix writes CR LF)");
}

void CheckLongLines(CheckRun& run) {
  for (std::uint32_t i = 0; i < run.doc.LineCount(); ++i) {
    const SmdLine& line = run.doc.lines[i];
    // A line of exactly kMaxLine characters loses nothing and passes; lines with the role Outside
    // are skipped whatever their length.
    if (line.length <= kMaxLine || line.role == LineRole::Outside) continue;
    run.findings.Add(ProblemCode::LineTooLong, Severity::Warning, i, [&] {
      return "the line has " + std::to_string(line.length) +
             " characters; rigport reads the first 255 and drops the rest";
    });
  }
}

void CheckKeywordLines(CheckRun& run) {
  for (std::uint32_t i = 0; i < run.doc.LineCount(); ++i) {
    if (!IsFixedKeywordLine(run.doc, i)) continue;
    const std::string_view text = run.doc.Text(i);
    char buffer[256];
    const std::string_view form = NormalKeywordForm(text, buffer);
    // A line already in its normal form is exact. Any other can earn up to three singles, one each
    // for blanks around it, spacing inside and letter case.
    if (form == text) continue;
    const std::string_view trimmed = Trim(text);
    // Built in steps: GCC 12 takes "\"" + std::string for an overlapping copy (-Wrestrict).
    std::string quoted = "\"";
    quoted += form;
    quoted += '"';
    if (trimmed.size() != text.size()) {
      run.keywordSingles.push_back(run.findings.AddSingle(
          ProblemCode::KeywordIndented, Severity::Note, i,
          "keyword line " + ShownText(text) + " has blanks around it; rigport takes only " +
              quoted + " exactly for the keyword"));
    }
    bool spacing = false;
    bool letterCase = false;
    // p walks the trimmed line and k its normal form, where a blank run is one character. For
    // "Version  1" against "version 1", the run at p 7 to 8 moves k from 7 to 8, so the 1s still
    // meet; V against v sets letterCase, the two spaces set spacing.
    std::size_t k = 0;
    for (std::size_t p = 0; p < trimmed.size(); ++p) {
      if (IsBlankByte(trimmed[p])) {
        std::size_t q = p;
        while (q < trimmed.size() && IsBlankByte(trimmed[q])) ++q;
        // A lone tab has length 1, so the byte itself is tested too.
        spacing |= q - p != 1 || trimmed[p] != ' ';
        // The loop's own step then lands on q, the first byte after the run.
        p = q - 1;
        ++k;
        continue;
      }
      letterCase |= k < form.size() && trimmed[p] != form[k];
      ++k;
    }
    if (spacing) {
      run.keywordSingles.push_back(
          run.findings.AddSingle(ProblemCode::KeywordSpacing, Severity::Note, i,
                                 "keyword line " + ShownText(text) +
                                     " has a blank run other than one space inside; "
                                     "rigport takes only " +
                                     quoted + " exactly for the keyword"));
    }
    if (letterCase) {
      run.keywordSingles.push_back(run.findings.AddSingle(
          ProblemCode::KeywordCase, Severity::Note, i,
          "keyword line " + ShownText(text) + " is not in lower case; rigport takes only " +
              quoted + " exactly for the keyword"));
    }
  }
}

void CheckSections(CheckRun& run) {
  bool seen[4] = {};
  // Indexed by the section's kind, so the order must follow SectionKind's values.
  const char* names[] = {"node list", "skeleton", "triangles section", "vertexanimation section"};
  for (const SmdSection& section : run.doc.sections) {
    const auto kind = static_cast<std::size_t>(section.kind);
    // A section without a keyword line is reported at its first line.
    const std::uint32_t at =
        section.keywordLine != kNoLine ? section.keywordLine : section.firstLine;
    if (section.kind != SectionKind::Other && seen[kind]) {
      run.findings.AddSingle(ProblemCode::SecondSection, Severity::Warning, at,
                             std::string("a second ") + names[kind] + " (" +
                                 Counted(section.lineCount, "line", "lines") +
                                 "); rigport reads only the first, and this one is lost");
      // A repeated section is reported as lost only; whether it has an "end" is not looked at.
      continue;
    }
    seen[kind] = true;
    if (section.kind == SectionKind::Other || section.endLine != kNoLine) continue;
    // A model's skeleton is read up to its time 0 pose only; its end does not count.
    const bool needed = !(section.kind == SectionKind::Skeleton && run.doc.kind == SmdKind::Model);
    // The note is for a model's skeleton alone; an animation's skeleton left open is a warning, as
    // its frames are read up to the "end".
    run.findings.AddSingle(
        ProblemCode::SectionNotClosed, needed ? Severity::Warning : Severity::Note, at,
        std::string("the ") + names[kind] + " has no \"end\" before " +
            (section.closedByKeyword ? "the next section" : "the end of the file") +
            (needed ? "; rigport reads on to the next \"end\" line" : ""));
  }
}

}  // namespace rigport
