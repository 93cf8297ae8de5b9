/*
 * Turns the frames of an SMD animation into a pose table by going over the input twice. The
 * counting pass checks the limits and leaves the node, frame and entry counts in the PoseTable;
 * the table is then allocated, and the filling pass stores a position and a rotation per node and
 * frame. Frames are told apart by counting lines, not by looking for time lines: a block is as
 * many lines as there are nodes, then one separator. The filling pass relies on the counts, so the
 * order is fixed.
 */
#include "smd/ReadSmdAnimation.hpp"

#include "base/Context.hpp"
#include "base/RunError.hpp"
#include "model/ContainerBytes.hpp"
#include "smd/SmdScan.hpp"
#include "text/Numbers.hpp"

namespace rigport {
namespace {

template <class Source, class Observer>
[[noreturn]] void StopTooLarge(const Source& file, Observer& observer, ReadStop stop,
                               std::string what) {
  Stop(observer, stop, kErrorRange, site::kAnimationLimits, file.lineNumber,
       WhereInFile(file) + what);
}

template <class Source, class Observer>
void CountAnimation(const Context& context, Source& file, PoseTable& animation,
                    Observer& observer) {
  constexpr std::uint32_t kSite = site::kAnimationCountingPass;
  // Before a limit stops the run: a doubled file counts twice its lines.
  WarnDoubledLineEnds(context, file, "nodes and frames");
  SearchKeyword(file, observer, ReadStep::Nodes, ReadStop::NoNodes, "nodes", kSite);
  const std::uint32_t nodes = CountSectionLines(
      file, observer, ReadStep::NodesEnd, ReadStop::NodesNotClosed, "nodes", kSite,
      [&observer](std::uint32_t node, std::string_view line) { observer.NodeLine(node, line); });
  observer.Counted(ReadCount::Nodes, nodes);
  if (nodes > kMaxCount) {
    StopTooLarge(file, observer, ReadStop::TooManyNodes,
                 "the animation has " + std::to_string(nodes) + " node lines; at most " +
                     std::to_string(kMaxCount) + " fit");
  }
  SearchKeyword(file, observer, ReadStep::Time0, ReadStop::NoTime0, "time 0", kSite);
  const std::size_t blockStart = file.pos;
  const std::uint32_t blockStartLine = file.lineNumber;
  std::uint32_t frames = 0;
  std::uint32_t endAsPoseLine = 0;  // first "end" taken for a pose line, if any
  std::string_view line;
  for (;;) {
    // An input that ends inside a block leaves only this inner loop; the separator read below then
    // fails as well and reports it. With no nodes the loop is skipped and each line is taken as a
    // separator.
    for (std::uint32_t n = 0; n < nodes; ++n) {
      if (!ReadLine(file, line)) break;
      // With 3 nodes and a last block of two poses and "end", the "end" is taken as the third pose
      // and the input runs out at the separator; the line is kept for that message.
      if (endAsPoseLine == 0 && LineIs(line, "end")) endAsPoseLine = file.lineNumber;
    }
    if (!ReadLine(file, line)) {
      observer.Counted(ReadCount::Frames, frames);
      observer.Searched(ReadStep::FramesEnd, blockStartLine + 1, 0);
      std::string expectation = "before \"end\" closed the animation";
      if (endAsPoseLine != 0) {
        expectation += "; the \"end\" on line " + std::to_string(endAsPoseLine) +
                       " was read as a pose line, so a frame block has fewer lines than the " +
                       std::to_string(nodes) + " nodes";
      }
      // Told here directly, because FailAtEnd is not given the observer.
      observer.Stopped(ReadStop::FramesNotClosed, kErrorShortRead, 0);
      FailAtEnd(file, expectation, "end", blockStart, blockStartLine, kSite);
    }
    ++frames;
    // The run stops at the first frame too many, so the message can only say "at least". The
    // product is taken in 64 bits so that it cannot wrap before the comparison.
    if (frames > kMaxCount || std::uint64_t{frames} * nodes > kMaxCount) {
      observer.Counted(ReadCount::Frames, frames);
      StopTooLarge(file, observer, ReadStop::TooManyFrames,
                   "the animation has at least " + std::to_string(frames) + " frames of " +
                       std::to_string(nodes) + " nodes; at most " + std::to_string(kMaxCount) +
                       " frames and " + std::to_string(kMaxCount) + " poses in all fit");
    }
    // Tested after the count, so the block that "end" closes is included: for 2 nodes, two poses,
    // "time 1", two poses and "end" give 2 frames and 4 entries.
    if (LineIs(line, "end")) break;
  }
  observer.Counted(ReadCount::Frames, frames);
  observer.Searched(ReadStep::FramesEnd, blockStartLine + 1, file.lineNumber);
  // The frames end here. What follows is unread; a triangles section there
  // means a reference model given to mode s by mistake.
  while (ReadLine(file, line)) {
    if (LineIs(line, "triangles")) {
      context.console.Warn(
          WhereInFile(file) +
          "the file has a triangles section, so it looks like a reference model: mode s "
          "converts only its skeleton's frames; mode r converts models");
      break;
    }
  }
  // The limits above hold all three values to kMaxCount, which must itself fit 16 bits for these
  // casts to lose nothing.
  animation.nodeCount = static_cast<std::uint16_t>(nodes);
  animation.frameCount = static_cast<std::uint16_t>(frames);
  animation.entryCount = static_cast<std::uint16_t>(frames * nodes);
}

template <class Source, class Observer>
void FillAnimation(const Context& context, Source& file, PoseTable& animation, Observer& observer) {
  constexpr std::uint32_t kSite = site::kAnimationFillingPass;
  // Searches from the top, not from after the node list as the counting pass does, so an earlier
  // "time 0" line can make this pass find another number of frames.
  SearchKeyword(file, observer, ReadStep::Time0Again, ReadStop::NoTime0, "time 0", kSite);
  const std::uint32_t nodes = animation.nodeCount;
  float values[6];
  FieldsLine read;  // once: every line sets all of it
  // A frame block shorter than the node list takes the next time line as a
  // pose, and every later frame is read shifted.
  LineTally timeAsPose, shortLines;
  std::uint32_t firstFrame = 0, firstNode = 0;
  for (std::uint32_t frame = 0;; ++frame) {
    // Checked before a block is stored, this keeps e below entryCount: with 2 frames of 3 nodes
    // the last e is 1 * 3 + 2 = 5, of 6 entries. Without nodes nothing is stored, so the count
    // need not hold.
    if (nodes > 0 && frame >= animation.frameCount) {
      Stop(observer, ReadStop::FrameOverflow, kErrorRange, site::kAnimationLimits, file.lineNumber,
           WhereInFile(file) + "the animation has more frames from \"time 0\" on than the " +
               std::to_string(animation.frameCount) + " counted before it");
    }
    for (std::uint32_t n = 0; n < nodes; ++n) {
      ReadDataFields(file, observer, ReadStop::FrameCut, "a pose line", kSite, values, 6, read);
      // Field 1, the node number, is not read, but a time line there is a short block.
      if (read.first == "time") {
        if (timeAsPose.count == 0) {
          firstFrame = frame;
          firstNode = n;
        }
        timeAsPose.Note(file.lineNumber);
      } else if (read.seen.found < 6) {
        shortLines.Note(file.lineNumber);
      }
      const std::uint32_t e = frame * nodes + n;
      animation.positions[e] = {values[0], values[1], values[2]};
      animation.rotations[e] = {values[3], values[4], values[5]};
    }
    // A separator other than "end" starts the next frame; neither its keyword nor its frame number
    // is checked.
    if (LineIs(ReadDataLine(file, observer, ReadStop::FrameCut, "the line after a frame", kSite),
               "end")) {
      break;
    }
  }
  WarnLines(context, file, shortLines, ShortPoseLinesText(shortLines, animation.entryCount));
  WarnLines(context, file, timeAsPose,
            std::to_string(timeAsPose.count) +
                " time lines are read as pose lines (the first as node " +
                std::to_string(firstNode) + " of frame " + std::to_string(firstFrame) +
                "): a frame block has fewer lines than the " + std::to_string(nodes) +
                " nodes, and the frames after it are read shifted");
}

}  // namespace

template <class Source, class Observer>
void ReadSmdAnimation(const Context& context, Source& countingPass, Source& fillingPass,
                      PoseTable& animation, Observer& observer) {
  CountAnimation(context, countingPass, animation, observer);
  // Cleared: a frame the filling pass never reaches reads as zeros.
  animation.Allocate(context.blocks);
  FillAnimation(context, fillingPass, animation, observer);
}

// The template's body is seen only here, so another pair of Source and Observer needs its own line
// before other files can link with it.
template void ReadSmdAnimation(const Context&, TextFile&, TextFile&, PoseTable&, Unobserved&);
template void ReadSmdAnimation(const Context&, TextFile&, TextFile&, PoseTable&, ReadObserver&);
template void ReadSmdAnimation(const Context&, LineList&, LineList&, PoseTable&, ReadObserver&);

namespace {

// Both passes go over the one copy of the file.
template <class Observer>
bool ReadWhole(const Context& context, TextFile&& input, PoseTable& animation, Observer& observer) {
  TextFile file = std::move(input);
  CountAnimation(context, file, animation, observer);
  animation.Allocate(context.blocks);
  // Both must go back: pos so that the search meets "time 0" again, lineNumber so that messages
  // name the right lines.
  file.pos = 0;
  file.lineNumber = 0;
  FillAnimation(context, file, animation, observer);
  return LineEndsDoubled(file);
}

}  // namespace

bool ReadSmdAnimation(const Context& context, TextFile&& file, PoseTable& animation) {
  Unobserved unobserved;
  return ReadWhole(context, std::move(file), animation, unobserved);
}

bool ReadSmdAnimation(const Context& context, TextFile&& file, PoseTable& animation,
                      ReadObserver& observer) {
  return ReadWhole(context, std::move(file), animation, observer);
}

}  // namespace rigport
