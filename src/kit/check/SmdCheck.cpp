#include "kit/check/SmdCheck.hpp"

#include <algorithm>

#include "kit/check/CheckRun.hpp"

namespace rigport {

CheckRun::CheckRun(const SmdDocument& document, const MendedLines& mendedLines,
                   const RigportVerdict& rigportVerdict)
    : doc(document),
      mended(mendedLines),
      verdict(rigportVerdict),
      report(ReportRigport(mendedLines, document.kind)),
      nodeCount(static_cast<std::uint32_t>(document.nodes.size())) {}

namespace {

CheckResult RunChecks(const SmdDocument& doc, const MendedLines& mended,
                      const RigportVerdict& verdict) {
  CheckRun run(doc, mended, verdict);
  CheckLineEnds(run);
  CheckLongLines(run);
  CheckKeywordLines(run);
  CheckSections(run);
  CheckNodeList(run);
  CheckFrames(run);
  CheckTriangles(run);
  JudgeStops(run);
  JudgeKeywordStakes(run);
  run.findings.Settle();
  ReconcileWithVerdict(run);
  CheckResult result;
  result.kind = doc.kind;
  result.verdict = verdict;
  result.problems = run.findings.Take();
  return result;
}

}  // namespace

std::size_t CheckResult::CountOf(Severity severity) const {
  return static_cast<std::size_t>(std::count_if(
      problems.begin(), problems.end(), [&](const Problem& p) { return p.severity == severity; }));
}

CheckResult CheckDocument(const SmdDocument& doc, const RigportVerdict& verdict) {
  // Each problem is judged on the file as rigkit fix would make it.
  const MendedLines mended(doc);
  return RunChecks(doc, mended, verdict);
}

CheckResult CheckFixedDocument(const SmdDocument& doc, const RigportVerdict& verdict) {
  return RunChecks(doc, MendedLines::AsTheyAre(doc), verdict);
}

CheckResult CheckSmd(std::string_view bytes, const std::string& name) {
  const SmdDocument doc = ReadSmdDocument(bytes);
  return CheckDocument(doc, ReadAsRigport(bytes, doc.kind, name));
}

}  // namespace rigport
