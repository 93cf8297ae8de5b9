/*
 * Runs the whole check of one document and gathers the result. Every entry point ends in RunChecks
 * and differs only in whether the lines are mended first and whether the verdict is given or
 * worked out. A CheckRun carries the document, rigport's report and the findings from step to
 * step, so the order of the steps matters.
 */
#include "kit/check/SmdCheck.hpp"

#include <algorithm>
#include <utility>

#include "kit/check/CheckRun.hpp"

namespace rigport {

CheckRun::CheckRun(const SmdDocument& document, const MendedLines& mendedLines,
                   const RigportVerdict* rigportVerdict, const std::string& name)
    : doc(document),
      mended(mendedLines),
      report(ReportRigport(mendedLines, document.kind, {}, name)),
      verdict(rigportVerdict != nullptr    ? *rigportVerdict
              : ReadsAsStored(mendedLines) ? report.verdict
                                           : ReadAsRigport(document.bytes, document.kind, name)),
      nodeCount(static_cast<std::uint32_t>(document.nodes.size())) {}

namespace {

CheckResult RunChecks(const SmdDocument& doc, const MendedLines& mended,
                      const RigportVerdict* verdict, const std::string& name) {
  CheckRun run(doc, mended, verdict, name);
  CheckLongLines(run);
  CheckKeywordLines(run);
  CheckSections(run);
  CheckNodeList(run);
  CheckFrames(run);
  CheckTriangles(run);
  // The judges raise findings the checks above have made, so they come after all of them.
  JudgeStops(run);
  JudgeKeywordStakes(run);
  run.findings.Settle(run.verdict.refused);
  // Last: whether the line ends are why rigport refuses the file depends on
  // whether anything else is.
  CheckLineEnds(run);
  AddUnexplainedRefusal(run);
  CheckResult result;
  result.kind = doc.kind;
  // Moved out only now, since the steps above still read it.
  result.verdict = std::move(run.verdict);
  result.problems = run.findings.Take();
  return result;
}

}  // namespace

// Counts problems and not occurrences: one that repeats on 40 lines adds 1.
std::size_t CheckResult::CountOf(Severity severity) const {
  return static_cast<std::size_t>(std::count_if(
      problems.begin(), problems.end(), [&](const Problem& p) { return p.severity == severity; }));
}

CheckResult CheckDocument(const SmdDocument& doc, const RigportVerdict& verdict) {
  // Each problem is judged on the file as rigkit fix would make it.
  const MendedLines mended(doc);
  return RunChecks(doc, mended, &verdict, {});
}

CheckResult CheckDocument(const SmdDocument& doc, const std::string& name) {
  const MendedLines mended(doc);
  return RunChecks(doc, mended, nullptr, name);
}

CheckResult CheckFixedDocument(const SmdDocument& doc, const RigportVerdict& verdict) {
  return RunChecks(doc, MendedLines::AsTheyAre(doc), &verdict, {});
}

CheckResult CheckFixedDocument(const SmdDocument& doc, const std::string& name) {
  return RunChecks(doc, MendedLines::AsTheyAre(doc), nullptr, name);
}

CheckResult CheckSmd(std::string_view bytes, const std::string& name) {
  return CheckDocument(ReadSmdDocument(bytes), name);
}

}  // namespace rigport
