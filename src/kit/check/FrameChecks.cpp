/*
 * Compares a frame's count of pose lines with run.nodeCount, then judges the fields of each pose
 * line. A wrong length becomes a single, its index kept in run.frameSingles so that its severity
 * can be changed later, while problems of one line go straight into the tallies. run.nodeCount has
 * to be final before CheckFrames runs.
 */
#include <string>

#include "kit/check/CheckRun.hpp"
#include "kit/files/KitText.hpp"
#include "text/Lines.hpp"

namespace rigport {
namespace {

void CheckFrame(CheckRun& run, const SmdFrame& frame) {
  const bool model = run.doc.kind == SmdKind::Model;
  const std::string name = model ? std::string("the time 0 pose")
                                 : "frame " + ShownText(Trim(run.doc.Text(frame.timeLine)));
  if (frame.poseCount < run.nodeCount) {
    const std::uint32_t closing = frame.firstPose + frame.poseCount;
    const std::uint32_t at = closing < run.doc.LineCount() ? closing : run.LastLine();
    std::string message = name + " has " + Counted(frame.poseCount, "pose line", "pose lines") +
                          " for " + Counted(run.nodeCount, "node", "nodes") + " and ends here";
    message += model ? "; rigport reads the lines after it as the poses of the last nodes"
                     : "; rigport takes every frame as " + std::to_string(run.nodeCount) +
                           " pose lines and one more, so it reads the frames after it out of "
                           "place";
    run.frameSingles.push_back(
        run.findings.AddSingle(ProblemCode::ShortFrame, Severity::Warning, at, std::move(message)));
  } else if (frame.poseCount > run.nodeCount) {
    std::string message = name + " has " + Counted(frame.poseCount, "pose line", "pose lines") +
                          " for " + Counted(run.nodeCount, "node", "nodes") +
                          "; this is the first past them";
    message += model ? ", and rigport reads none of them"
                     : "; rigport takes every frame as " + std::to_string(run.nodeCount) +
                           " pose lines and one more, so it reads the frames after it out of "
                           "place";
    run.frameSingles.push_back(run.findings.AddSingle(ProblemCode::LongFrame, Severity::Warning,
                                                      frame.firstPose + run.nodeCount,
                                                      std::move(message)));
  }
  // Kept across lines, so entries past the first may be left over from an earlier line: the scan
  // stores only words[0] for a short line of plain numbers. CheckNumbers reads just the words not
  // marked plain, and the scan has stored those.
  std::string_view words[8];
  for (std::uint32_t k = 0; k < frame.poseCount; ++k) {
    const std::uint32_t i = frame.firstPose + k;
    const FieldScan scan = ScanDataFields(run.doc, i, words, 8, 8);
    const std::size_t n = scan.count;
    const bool tabbed = scan.tabbed;
    if (n == 0) {
      run.findings.Add(ProblemCode::BlankLine, Severity::Warning, i, [] {
        return std::string("a blank line in a frame; rigport reads it as a pose of zeros");
      });
      // The scan stored no word here, so words[0] must not be read below.
      continue;
    }
    if (tabbed) AddTabSeparated(run, i);
    if (n < 7) {
      run.findings.Add(ProblemCode::ShortPoseLine, Severity::Warning, i, [&] {
        return "the pose line has " + Counted(n, "field", "fields") +
               "; rigport reads 7 (node, position, rotation) and takes the missing ones as 0";
      });
    }
    const IntegerWord number = ReadNodeWord(words[0]);
    // Places past the last node are left out, as the frame's length is already reported. A third
    // line that starts with 5 is node 5 in place 2.
    if (number.valid && number.value != static_cast<std::int32_t>(k) && k < run.nodeCount) {
      run.findings.Add(ProblemCode::PoseNumbering, Severity::Warning, i, [&] {
        return "the pose of node " + std::to_string(number.value) + " stands in place " +
               std::to_string(k) + "; rigport takes poses by their place, so it is node " +
               std::to_string(k) + "'s";
      });
    }
    // Words 1 to 6, position and rotation; an eighth word is not judged.
    CheckNumbers(run, scan, words, 7, i);
  }
}

}  // namespace

void CheckFrames(CheckRun& run) {
  if (run.doc.kind == SmdKind::Model) {
    const SmdFrame* base = run.doc.BasePose();
    // A model without a valid time 0 pose gets no frame finding here.
    if (base != nullptr && base->timeLine != kNoLine && base->timeValid && base->time == 0) {
      CheckFrame(run, *base);
    }
    return;
  }
  for (const SmdFrame& frame : run.doc.frames) {
    // CheckFrame names an animation's frame by the text of its time line, so it needs one.
    if (frame.timeLine != kNoLine) CheckFrame(run, frame);
  }
}

}  // namespace rigport
