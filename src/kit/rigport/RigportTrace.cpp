/*
 * Walks a document's lines by index as rigport's two SMD readers would, noting keyword searches,
 * counts and the first stop in a RigportTrace. Both TraceRigport overloads go through Trace, which
 * runs Model or Animation; each begins with CountNodes, then replays a counting pass and a filling
 * pass. The second pass searches again, so it can land on other lines than the first and stop for
 * reasons of its own. Keyword tests and field parsing take their text from Line, which applies the
 * override and then the cut.
 */
#include "kit/rigport/RigportTrace.hpp"

#include <unordered_set>

#include "smd/ReadSmdReference.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"

namespace rigport {
namespace {

constexpr std::uint32_t kMaxCount = 65535;

// A line's first 255 characters.
std::string_view Cut(std::string_view text) {
  return text.size() > kMaxLine ? text.substr(0, kMaxLine) : text;
}

// Lines is an SmdDocument or MendedLines: LineCount() and Text(line).
template <typename Lines>
struct Tracer {
  const Lines& doc;
  RigportTrace& trace;
  const TraceOverride& override;
  // Initialised from doc, so doc has to stay declared above it.
  const std::uint32_t count = doc.LineCount();

  // With keyword "end", a line that is "end" here but "end " in the original counts as overridden.
  // The original is indexed by the same line number, hence the need for equal line counts.
  bool Overridden(std::uint32_t line, std::string_view text) const {
    return override.original != nullptr && text == override.keyword &&
           override.original->Text(line) != override.keyword;
  }

  std::string_view Line(std::uint32_t line) const {
    const std::string_view text = doc.Text(line);
    return Cut(Overridden(line, text) ? override.original->Text(line) : text);
  }

  bool Is(std::uint32_t line, std::string_view keyword) const {
    return LineIs(Line(line), keyword);
  }

  // A start at or past the last line just finds nothing. Failed searches are recorded too, with
  // kNoLine.
  std::uint32_t Search(TraceStep step, std::string_view keyword, std::uint32_t from) {
    std::uint32_t found = kNoLine;
    for (std::uint32_t i = from; i < count; ++i) {
      // Length first: most lines are far longer than any keyword.
      if (doc.Text(i).size() == keyword.size() && Is(i, keyword)) {
        found = i;
        break;
      }
    }
    if (trace.searchCount < std::size(trace.searches)) {
      trace.searches[trace.searchCount++] = {step, from, found};
    }
    return found;
  }

  // Only records the stop; callers must return at once, or a later stop would replace the first.
  void Stop(TraceStop stop, std::uint32_t line) {
    trace.stop = stop;
    trace.stopLine = line;
  }

  // Node list, counted as both readers count it: the "nodes" line and the
  // "end" after it. Returns false on a stop.
  bool CountNodes(std::uint32_t& nodesLine, std::uint32_t& endLine) {
    nodesLine = Search(TraceStep::Nodes, "nodes", 0);
    if (nodesLine == kNoLine) {
      Stop(TraceStop::NoNodes, kNoLine);
      return false;
    }
    endLine = Search(TraceStep::NodesEnd, "end", nodesLine + 1);
    if (endLine == kNoLine) {
      Stop(TraceStop::NodesNotClosed, nodesLine);
      return false;
    }
    trace.nodeCount = endLine - nodesLine - 1;
    if (trace.nodeCount > kMaxCount) {
      Stop(TraceStop::TooManyNodes, endLine);
      return false;
    }
    return true;
  }

  void Model() {
    std::uint32_t nodesLine, nodesEnd;
    if (!CountNodes(nodesLine, nodesEnd)) return;
    const std::uint32_t nodes = trace.nodeCount;
    const std::uint32_t triangles = Search(TraceStep::Triangles, "triangles", nodesEnd + 1);
    if (triangles == kNoLine) return Stop(TraceStop::NoTriangles, kNoLine);
    const std::uint32_t trianglesEnd = Search(TraceStep::TrianglesEnd, "end", triangles + 1);
    if (trianglesEnd == kNoLine) return Stop(TraceStop::TrianglesNotClosed, triangles);
    // Four lines make a triangle, a material and three vertices; a remainder is dropped, so 9
    // lines give 2.
    trace.triangleCount = (trianglesEnd - triangles - 1) / 4;
    if (trace.triangleCount > kMaxTriangles) return Stop(TraceStop::TooManyTriangles, trianglesEnd);

    // The filling pass: the node lines again, then "time 0" from the line after them.
    for (std::uint32_t n = 0; n < nodes; ++n) {
      const std::uint32_t line = nodesLine + 1 + n;
      // In `0 "root" -1` the third field at quotes is ` -1`, trimmed to -1, meaning no parent. 255
      // is refused because the parent table uses it for none.
      const std::int32_t parent = ParseInteger(Trim(FieldAt(Line(line), '"', 3)));
      if (parent < -1 || parent > 254) return Stop(TraceStop::ParentRange, line);
    }
    const std::uint32_t time0 = Search(TraceStep::Time0, "time 0", nodesLine + 1 + nodes);
    if (time0 == kNoLine) return Stop(TraceStop::NoTime0, kNoLine);
    if (std::uint64_t{time0} + nodes >= count) return Stop(TraceStop::PoseCut, kNoLine);
    const std::uint32_t again = Search(TraceStep::TrianglesAgain, "triangles", time0 + 1 + nodes);
    if (again == kNoLine) return Stop(TraceStop::NoTrianglesAfterPose, kNoLine);

    // Names compared as the reader does: a direct repeat needs no look-up.
    std::unordered_set<std::string_view> names;
    names.reserve(2 * kMaxMaterials);
    std::string_view previous;
    for (std::uint32_t t = 0; t < trace.triangleCount; ++t) {
      const std::uint32_t material = again + 1 + 4 * t;
      if (std::uint64_t{material} + 3 >= count) return Stop(TraceStop::TriangleCut, kNoLine);
      const std::string_view name = Trim(Line(material));
      // Without the t == 0 test, an empty first name would equal the initial previous and go
      // uncounted.
      if (t == 0 || name != previous) {
        if (names.find(name) == names.end()) {
          if (names.size() == kMaxMaterials) return Stop(TraceStop::TooManyMaterials, material);
          names.insert(name);
          trace.materialCount = static_cast<std::uint32_t>(names.size());
        }
      }
      previous = name;
      for (std::uint32_t v = 1; v <= 3; ++v) {
        const std::uint32_t line = material + v;
        const std::int32_t bone = ParseInteger(FieldAt(Trim(Line(line)), ' ', 1));
        if (bone < 0 || bone > 255) return Stop(TraceStop::BoneRange, line);
      }
    }
  }

  void Animation() {
    std::uint32_t nodesLine, nodesEnd;
    if (!CountNodes(nodesLine, nodesEnd)) return;
    const std::uint32_t nodes = trace.nodeCount;
    const std::uint32_t time0 = Search(TraceStep::Time0, "time 0", nodesEnd + 1);
    if (time0 == kNoLine) return Stop(TraceStop::NoTime0, kNoLine);
    std::uint32_t p = time0 + 1;
    std::uint32_t frames = 0;
    for (;;) {
      for (std::uint32_t n = 0; n < nodes && p < count; ++n, ++p) {
        if (trace.firstEndAsPose == kNoLine && Is(p, "end")) trace.firstEndAsPose = p;
      }
      if (p >= count) {
        if (trace.searchCount < std::size(trace.searches)) {
          trace.searches[trace.searchCount++] = {TraceStep::FramesEnd, time0 + 1, kNoLine};
        }
        return Stop(TraceStop::FramesNotClosed, kNoLine);
      }
      ++frames;
      trace.frameCount = frames;
      // With 300 nodes, 218 frames (65400 entries) pass and the 219th (65700) stops.
      if (frames > kMaxCount || std::uint64_t{frames} * nodes > kMaxCount) {
        return Stop(TraceStop::TooManyFrames, p);
      }
      if (Is(p, "end")) break;
      ++p;
    }
    if (trace.searchCount < std::size(trace.searches)) {
      trace.searches[trace.searchCount++] = {TraceStep::FramesEnd, time0 + 1, p};
    }

    // The filling pass looks for "time 0" from the top of the file.
    const std::uint32_t again = Search(TraceStep::Time0Again, "time 0", 0);
    p = again + 1;
    for (std::uint32_t frame = 0;; ++frame) {
      // p - 1 is the separator that opened the frame beyond those counted.
      if (nodes > 0 && frame >= frames) return Stop(TraceStop::FrameOverflow, p - 1);
      // p + nodes is this frame's separator, which must exist before it is tested for "end".
      if (std::uint64_t{p} + nodes >= count) return Stop(TraceStop::FrameCut, kNoLine);
      p += nodes;
      if (Is(p, "end")) return;
      ++p;
    }
  }
};

}  // namespace

// The pointer is into this trace's own array, so it lasts no longer than the trace.
const TraceSearch* RigportTrace::Search(TraceStep step) const {
  for (std::uint32_t i = 0; i < searchCount; ++i) {
    if (searches[i].step == step) return &searches[i];
  }
  return nullptr;
}

std::string_view RigportLine(const SmdDocument& doc, std::uint32_t line) {
  return Cut(doc.Text(line));
}

namespace {

template <typename Lines>
RigportTrace Trace(const Lines& lines, SmdKind kind, const TraceOverride& override) {
  RigportTrace trace;
  trace.kind = kind;
  Tracer<Lines> tracer{lines, trace, override};
  if (kind == SmdKind::Model) {
    tracer.Model();
  } else {
    tracer.Animation();
  }
  return trace;
}

}  // namespace

RigportTrace TraceRigport(const SmdDocument& doc, SmdKind kind, const TraceOverride& override) {
  return Trace(doc, kind, override);
}

RigportTrace TraceRigport(const MendedLines& lines, SmdKind kind, const TraceOverride& override) {
  return Trace(lines, kind, override);
}

}  // namespace rigport
