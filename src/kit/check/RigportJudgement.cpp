/*
 * Decides which findings become errors, once the checks have gathered them. It starts from the
 * point where rigport's readers stopped on the mended lines, and blames a finding already made
 * where one explains the stop, or else adds a new one. It then tries each faulty keyword line on
 * its own to see what it costs. A last step covers a refusal that no error explains. The steps
 * share the run's report, verdict and findings, and the index lists in the run point into the
 * singles, whose order must hold until the keyword step is over.
 */
#include <algorithm>
#include <string>

#include "kit/check/CheckRun.hpp"
#include "kit/files/KitText.hpp"
#include "model/ContainerBytes.hpp"

namespace rigport {
namespace {

// Upgrades the first single of a code to an error, or adds one.
void MarkError(CheckRun& run, ProblemCode code, std::uint32_t line, std::string message) {
  if (Findings::Single* single = run.findings.FindSingle(code)) {
    // The single found keeps its own line and message, and the ones passed in are dropped. So a
    // problem that a check has already reported, such as too many nodes, is not listed twice.
    single->severity = Severity::Error;
    return;
  }
  run.findings.AddSingle(code, Severity::Error, line, std::move(message));
}

// Ties a stop to the frame that led to it: the closing words are appended to the first finding in
// frameSingles, and the return inside the loop leaves the others as they are. With no such
// finding, an error of its own goes to the last line.
void MarkFrame(CheckRun& run, std::string_view closing) {
  for (const std::size_t index : run.frameSingles) {
    Findings::Single& single = run.findings.Singles()[index];
    single.severity = Severity::Error;
    single.message += std::string("; ") + std::string(closing);
    return;
  }
  run.findings.AddSingle(ProblemCode::SectionOrder, Severity::Error, run.LastLine(),
                         "rigport stops here: " + std::string(closing));
}

// A list left without its end makes rigport read on into what follows,
// which is where it then stops: that list is the cause.
bool MarkOpenSection(CheckRun& run) {
  for (Findings::Single& single : run.findings.Singles()) {
    // Only a warning is raised, and only the first one; true tells the caller that the stop is
    // explained and needs no error of its own.
    if (single.code == ProblemCode::SectionNotClosed && single.severity == Severity::Warning) {
      single.severity = Severity::Error;
      return true;
    }
  }
  return false;
}

// The line a missing base pose is reported at: the skeleton's first frame,
// else the skeleton, else where rigport began to look.
std::uint32_t BasePoseLine(const CheckRun& run) {
  // A frame can lack a time line, which kNoLine marks, so a first frame alone is not enough to
  // give a line.
  if (!run.doc.frames.empty() && run.doc.frames.front().timeLine != kNoLine) {
    return run.doc.frames.front().timeLine;
  }
  if (run.doc.skeletonSection != kNoLine) {
    const SmdSection& skeleton = run.doc.sections[run.doc.skeletonSection];
    return skeleton.keywordLine != kNoLine ? skeleton.keywordLine : skeleton.firstLine;
  }
  const ReadSearch* search = run.report.Search(ReadStep::Time0);
  // The search can begin past the end: in a file of 10 lines a start at 10 names no line, and the
  // last line is used.
  return search != nullptr && search->from < run.doc.LineCount() ? search->from : run.LastLine();
}

// A stop in the node list or at the base pose.
void JudgeNodeListStop(CheckRun& run, std::uint32_t at) {
  switch (run.report.stop) {
    case ReadStop::NoNodes:
      return MarkError(run, ProblemCode::NoNodes, 0,
                       "the file has no node list: no line \"nodes\"");
    case ReadStop::NodesNotClosed:
      return MarkError(run, ProblemCode::SectionNotClosed, at,
                       "the node list has no \"end\"; rigport stops at the end of the file");
    case ReadStop::TooManyNodes:
      return MarkError(run, ProblemCode::TooManyNodes, at,
                       "the node list has " + std::to_string(run.report.nodeCount) +
                           " lines; rigport holds at most " + std::to_string(kMaxCount) + " nodes");
    case ReadStop::ParentRange:
      return MarkError(run, ProblemCode::ParentRange, at,
                       "a parent outside -1.." + std::to_string(kMaxParent));
    case ReadStop::NoTime0:
      return MarkError(run, ProblemCode::NoTime0, BasePoseLine(run),
                       "no line \"time 0\" after the node list: rigport finds no base pose");
    case ReadStop::PoseCut:
      return MarkFrame(run, "the file ends within the time 0 pose");
    // Not reached from JudgeStops, which passes on only the stops listed above. The same holds for
    // the two judges below, so a new ReadStop value needs a case both there and in one of these.
    default:
      return;
  }
}

// A stop on the way to the triangles or in them.
void JudgeTriangleStop(CheckRun& run, std::uint32_t at) {
  switch (run.report.stop) {
    case ReadStop::NoTrianglesAfterPose: {
      // A faulty frame can throw off where rigport takes the pose to end, so it is blamed before
      // the order of the sections is.
      if (!run.frameSingles.empty()) {
        return MarkFrame(run,
                         "rigport finds no \"triangles\" after the time 0 pose as it reads it");
      }
      const ReadSearch* time0 = run.report.Search(ReadStep::Time0);
      // Points at the "time 0" line that rigport took, as that is the line out of place; the stop
      // itself comes later in the file.
      return MarkError(run, ProblemCode::SectionOrder,
                       time0 != nullptr && time0->found != kNoLine ? time0->found : at,
                       "the time 0 pose comes after the triangles; rigport reads the pose first "
                       "and finds no \"triangles\" after it");
    }
    case ReadStop::NoTriangles:
      return MarkError(run, ProblemCode::SectionOrder, at,
                       "rigport finds no \"triangles\" line after the node list");
    case ReadStop::TrianglesNotClosed:
      return MarkError(run, ProblemCode::SectionNotClosed, at,
                       "the triangles section has no \"end\"; rigport stops at the end of "
                       "the file");
    case ReadStop::TooManyTriangles:
      return MarkError(run, ProblemCode::TooManyTriangles, at,
                       "the model has " + std::to_string(run.report.triangleCount) +
                           " triangles; rigport holds at most " + std::to_string(kMaxTriangles));
    case ReadStop::TriangleCut:
      // Filed as a matter of section order, because the cause is which "triangles" line gets read;
      // the code TriangleCut belongs to a section that itself ends within a triangle.
      return MarkError(run, ProblemCode::SectionOrder, at,
                       "rigport reads the triangles from a later \"triangles\" line than it "
                       "counted them at, and the file ends within them");
    case ReadStop::BoneRange:
      return MarkError(run, ProblemCode::BoneRange, at,
                       "a vertex node outside 0.." + std::to_string(kMaxBone));
    case ReadStop::TooManyMaterials:
      return MarkError(run, ProblemCode::TooManyMaterials, at,
                       "more than " + std::to_string(kMaxMaterials) +
                           " material names; rigport holds at most " +
                           std::to_string(kMaxMaterials));
    default:
      return;
  }
}

// A stop in an animation's frames.
void JudgeFrameStop(CheckRun& run, std::uint32_t at) {
  switch (run.report.stop) {
    case ReadStop::FramesNotClosed:
      // As with the missing triangles, a faulty frame comes first as the cause; only without one
      // is the "end" itself taken to be missing.
      if (!run.frameSingles.empty()) {
        return MarkFrame(run,
                         "rigport then finds no \"end\" where a frame ends, up to the end of "
                         "the file");
      }
      return MarkError(run, ProblemCode::SectionNotClosed, at,
                       "the skeleton has no \"end\" where rigport looks for one; it stops at "
                       "the end of the file");
    case ReadStop::TooManyFrames: {
      // At the first frame past the limits, when the frames are where rigport counts them.
      const std::size_t k = run.report.nodeCount > 0
                                ? std::min<std::size_t>(kMaxCount, kMaxCount / run.report.nodeCount)
                                : kMaxCount;
      // The document may hold fewer frames than rigport counted, or a frame without a time line;
      // the stop's own line then stands in.
      const std::uint32_t first = k < run.doc.frames.size() && run.doc.frames[k].timeLine != kNoLine
                                      ? run.doc.frames[k].timeLine
                                      : at;
      return MarkError(run, ProblemCode::TooManyFrames, first,
                       "the animation has " + std::to_string(run.report.frameCount) +
                           " frames of " + Counted(run.report.nodeCount, "node", "nodes") +
                           "; rigport holds at most " + std::to_string(kMaxCount) + " frames and " +
                           std::to_string(kMaxCount) + " poses");
    }
    case ReadStop::FrameOverflow:
    case ReadStop::FrameCut:
      return MarkError(run, ProblemCode::SectionOrder, at,
                       "a \"time 0\" line before the node list's end: rigport counts the "
                       "frames after the node list but reads them from that line");
    default:
      return;
  }
}

}  // namespace

void JudgeStops(CheckRun& run) {
  const std::uint32_t at = run.report.stopLine != kNoLine ? run.report.stopLine : run.LastLine();
  // These four stops can come from an earlier list left open, which swallowed the lines rigport
  // was looking for. If such a list was found, it becomes the one error and the stop adds nothing.
  // This has to come before the second switch, which would report the symptom.
  switch (run.report.stop) {
    case ReadStop::NodesNotClosed:
    case ReadStop::NoTime0:
    case ReadStop::NoTriangles:
    case ReadStop::TrianglesNotClosed:
      if (MarkOpenSection(run)) return;
      break;
    default:
      break;
  }
  switch (run.report.stop) {
    case ReadStop::None:
      return;
    case ReadStop::NoNodes:
    case ReadStop::NodesNotClosed:
    case ReadStop::TooManyNodes:
    case ReadStop::ParentRange:
    case ReadStop::NoTime0:
    case ReadStop::PoseCut:
      return JudgeNodeListStop(run, at);
    case ReadStop::NoTrianglesAfterPose:
    case ReadStop::NoTriangles:
    case ReadStop::TrianglesNotClosed:
    case ReadStop::TooManyTriangles:
    case ReadStop::TriangleCut:
    case ReadStop::BoneRange:
    case ReadStop::TooManyMaterials:
      return JudgeTriangleStop(run, at);
    case ReadStop::FramesNotClosed:
    case ReadStop::TooManyFrames:
    case ReadStop::FrameOverflow:
    case ReadStop::FrameCut:
      return JudgeFrameStop(run, at);
  }
}

// Tests one keyword line at a time by running rigport's readers again with that line unmended, so
// each line judged costs a full read.
void JudgeKeywordStakes(CheckRun& run) {
  std::uint32_t judged = kNoLine;
  for (const std::size_t index : run.keywordSingles) {
    const std::uint32_t line = run.findings.Singles()[index].line;
    // One line can have several findings, for example for its case and for the blanks around it.
    // They stand next to each other in the list, and the line is judged once for all of them.
    if (line == judged) continue;
    judged = line;
    const ReadSearch* used = nullptr;
    for (std::uint32_t k = 0; k < run.report.searchCount; ++k) {
      // There is no break, so the last search that ended on this line is the one used.
      if (run.report.searches[k].found == line) used = &run.report.searches[k];
    }
    // No search ended on this line, so its findings keep the severity they came with.
    if (used == nullptr) continue;
    // This keyword's lines left as they are, every other problem mended.
    const RigportReport alone =
        ReportRigport(run.mended, run.doc.kind, {&run.doc, run.mended.Text(line)});
    Severity severity = Severity::Error;
    std::string addition = "; as it is, rigport refuses the file for it (rigkit fix mends it)";
    if (alone.stop == ReadStop::None) {
      severity = Severity::Warning;
      const ReadSearch* instead = alone.Search(used->step);
      addition = instead != nullptr && instead->found != kNoLine
                     ? "; as it is, rigport takes line " + std::to_string(instead->found + 1) +
                           " for it instead (rigkit fix mends it)"
                     : "; as it is, rigport reads the file otherwise (rigkit fix mends it)";
    }
    // Gives the result to every finding on the line, including those the loop above skips over.
    for (const std::size_t other : run.keywordSingles) {
      Findings::Single& single = run.findings.Singles()[other];
      if (single.line != line) continue;
      single.severity = severity;
      single.message += addition;
    }
  }
  // With its line ends right, a file rigport refuses as it is but not once
  // mended, and with nothing else found, is refused for its keyword lines:
  // those rigport takes once mended stop it together, though each of them
  // alone would not.
  if (!run.verdict.refused || LineEndsReported(run.doc) ||
      run.findings.HasSeverity(Severity::Error)) {
    return;
  }
  for (const std::size_t index : run.keywordSingles) {
    Findings::Single& single = run.findings.Singles()[index];
    // Errors are settled already, and notes have no part in the refusal.
    if (single.severity != Severity::Warning) continue;
    single.severity = Severity::Error;
    single.message +=
        "; with the other keyword lines rigport cannot use as they are, it refuses the file";
  }
}

// Keeps the rule that a refused file has at least one error. It must run after everything else
// that can add or raise one, or it would report a refusal that is explained elsewhere.
void AddUnexplainedRefusal(CheckRun& run) {
  if (!run.verdict.refused || run.findings.HasSeverity(Severity::Error)) return;
  run.findings.Add(ProblemCode::Refused, Severity::Error, 0,
                   [&] { return "rigport refuses the file: " + run.verdict.detail; });
}

}  // namespace rigport
