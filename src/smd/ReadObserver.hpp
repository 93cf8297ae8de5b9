// What the SMD readers tell a tool about their reading as they go: each
// keyword search (where it started, where it matched), each count, each
// node line, and the stop, with its line and error number. rigkit builds its
// check on this report rather than on a reading of its own. The readers take
// the observer as a template argument: rigport's own runs pass Unobserved,
// whose calls compile to nothing, so the report costs them nothing.
//
// Lines are numbered from 1 as the reader counts them (for a LineList, the
// list's place + 1); 0 stands for none, or the end of the input.
#pragma once

#include <cstdint>
#include <string_view>

namespace rigport {

// The keyword lines the readers look for, in the order they look.
enum class ReadStep : std::uint8_t {
  Nodes,           // "nodes", from the top
  NodesEnd,        // the "end" after it
  Triangles,       // model: "triangles" after the node list
  TrianglesEnd,    // model: the "end" after it
  NodesAgain,      // model: "nodes" again, from the top (the filling pass)
  Time0,           // "time 0" after the node lines
  TrianglesAgain,  // model: "triangles" after the base pose
  FramesEnd,       // animation: the frame separator that is "end"
  Time0Again,      // animation: "time 0" again, from the top
};

// What a reader counts before it fills its tables.
enum class ReadCount : std::uint8_t {
  Nodes,      // node lines
  Triangles,  // model: the triangles section's lines / 4
  Frames,     // animation: frames counted so far
  Materials,  // model: distinct material names read so far
};

// Where and why a reader stops on its input.
enum class ReadStop : std::uint8_t {
  NoNodes,               // no line "nodes"
  NodesNotClosed,        // no "end" after it
  TooManyNodes,          // more than kMaxCount node lines
  ParentRange,           // a parent outside -1..kMaxParent
  NoTime0,               // no "time 0" after the node lines
  PoseCut,               // the input ends within the base pose
  NoTriangles,           // no "triangles" after the node list (the counting pass)
  TrianglesNotClosed,    // no "end" after it
  TooManyTriangles,      // more than kMaxTriangles
  NoTrianglesAfterPose,  // no "triangles" after the base pose (the filling pass)
  TriangleCut,           // the input ends within a triangle of the filling pass
  BoneRange,             // a vertex node outside 0..kMaxBone
  TooManyMaterials,      // a material name past kMaxMaterials distinct ones
  FramesNotClosed,       // animation: the input ends before a frame separator is "end"
  TooManyFrames,         // more than kMaxCount frames, or frames times nodes
  FrameOverflow,         // the filling pass, from the first "time 0", finds more frames
  FrameCut,              // the input ends within a frame of the filling pass
};

class ReadObserver {
 public:
  virtual ~ReadObserver() = default;
  // A search for a keyword line from line `from` (the first looked at) that
  // found it on line `found`, or came to the end (0).
  virtual void Searched(ReadStep /*step*/, std::uint32_t /*from*/, std::uint32_t /*found*/) {}
  virtual void Counted(ReadCount /*count*/, std::uint32_t /*value*/) {}
  // A line of the node list, by place from 0: the reference reader's filling
  // pass, the animation reader's counting pass.
  virtual void NodeLine(std::uint32_t /*node*/, std::string_view /*line*/) {}
  // The reader stops: the error stop's number and the line it is about (0:
  // the input ended first). The error stop follows.
  virtual void Stopped(ReadStop /*stop*/, int /*number*/, std::uint32_t /*line*/) {}
};

// rigport's own runs: nothing told.
struct Unobserved {
  void Searched(ReadStep, std::uint32_t, std::uint32_t) {}
  void Counted(ReadCount, std::uint32_t) {}
  void NodeLine(std::uint32_t, std::string_view) {}
  void Stopped(ReadStop, int, std::uint32_t) {}
};

}  // namespace rigport
