// What rigport's two SMD readers do with a document's lines, step by step and
// with rigport's own rules: every line cut at 255 characters, keyword lines
// equal to their keyword byte for byte (LineIs), parents by ParseInteger of
// the trimmed third field at double quotes, vertex nodes by ParseInteger of
// the first field at spaces, material names trimmed, and the same limits.
//
// The document's line ends stand in for rigport's, so the trace is what
// rigport reads once the file's line ends are CR LF; for a file whose lines
// end in CR LF or CR (or a last line in none) it is what rigport reads as the
// file is. A trace holds no state outside itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/smd/SmdDocument.hpp"
#include "kit/smd/SmdFix.hpp"

namespace rigport {

// Where rigport stops on the file (None: it reads it to the end).
enum class TraceStop : std::uint8_t {
  None,
  NoNodes,               // no line "nodes"
  NodesNotClosed,        // no "end" after it
  TooManyNodes,          // more than 65535 node lines
  ParentRange,           // a parent outside -1..254
  NoTime0,               // no "time 0" after the node lines
  PoseCut,               // the file ends within the base pose
  NoTriangles,           // no "triangles" after the node list (the counting pass)
  TrianglesNotClosed,    // no "end" after it
  TooManyTriangles,      // more than 21845
  NoTrianglesAfterPose,  // no "triangles" after the base pose (the filling pass)
  TriangleCut,           // the file ends within a triangle of the filling pass
  BoneRange,             // a vertex node outside 0..255
  TooManyMaterials,      // a 256th distinct material name
  FramesNotClosed,       // animation: the file ends before a frame separator is "end"
  TooManyFrames,         // more than 65535 frames, or frames times nodes
  FrameOverflow,         // the second pass, from the first "time 0" of the file, finds more frames
  FrameCut,              // the file ends within a frame of the second pass
};

// The keyword lines rigport looks for, in order.
enum class TraceStep : std::uint8_t {
  Nodes,           // "nodes", from the top
  NodesEnd,        // the "end" after it
  Triangles,       // model: "triangles" after the node list
  TrianglesEnd,    // model: the "end" after it
  Time0,           // "time 0" after the node lines
  TrianglesAgain,  // model: "triangles" after the base pose
  FramesEnd,       // animation: the frame separator that is "end"
  Time0Again,      // animation: "time 0" again, from the top
};

struct TraceSearch {
  TraceStep step;
  std::uint32_t from;   // the first line looked at
  std::uint32_t found;  // kNoLine: not found
};

struct RigportTrace {
  SmdKind kind = SmdKind::Model;
  TraceStop stop = TraceStop::None;
  std::uint32_t stopLine = kNoLine;  // the line the stop is about; kNoLine: the end of the file
  std::uint32_t nodeCount = 0;
  std::uint32_t triangleCount = 0;         // model
  std::uint32_t materialCount = 0;         // model: distinct names read before any stop
  std::uint32_t frameCount = 0;            // animation
  std::uint32_t firstEndAsPose = kNoLine;  // animation: the first "end" read as a pose line
  TraceSearch searches[8] = {};
  std::uint32_t searchCount = 0;

  // The search of that step, or nullptr when rigport never got to it.
  const TraceSearch* Search(TraceStep step) const;
};

// Lines read as another document has them: every line that reads `keyword`
// here but otherwise in `original` (a document of as many lines, such as the
// file before rigkit fix) is read as there. What rigport would do were only
// those lines left as they were.
struct TraceOverride {
  const SmdDocument* original = nullptr;
  std::string_view keyword;
};

// The trace of the reference reader (Model) or of the animation reader.
RigportTrace TraceRigport(const SmdDocument& doc, SmdKind kind, const TraceOverride& override = {});
// The same on the lines as rigkit fix writes them.
RigportTrace TraceRigport(const MendedLines& lines, SmdKind kind,
                          const TraceOverride& override = {});

// A line as rigport holds it: its first 255 characters.
std::string_view RigportLine(const SmdDocument& doc, std::uint32_t line);

}  // namespace rigport
