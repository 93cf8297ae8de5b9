// rigkit info [--json] FILE...: what rigport reads from each file once
// rigkit fix has made it acceptable, each count beside rigport's limit, and
// whether rigport refuses the file as it is stored.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kit/rigport/RigportReading.hpp"

namespace rigport {

struct InfoOptions {
  std::vector<std::string> files;
  bool json = false;
};

// The figures of one reading, all from rigport's tables (RigportReading).
struct SmdFigures {
  std::uint32_t roots = 0;             // nodes whose parent is -1
  std::uint32_t boundNodes = 0;        // distinct nodes the welded vertices bind
  std::uint64_t poses = 0;             // frames x nodes
  bool hasBounds = false;              // a model with at least one vertex
  Vector3 min{0, 0, 0}, max{0, 0, 0};  // of the welded vertices' positions, scale 1
};
SmdFigures FiguresOf(const RigportReading& reading);

// A table per file on out, or one JSON document with --json:
// {"files":[{"file","kind","nodes","roots","triangles","vertices","materials",
// "frames","bound_nodes","bounds":{"min":[x,y,z],"max":[x,y,z]},"refused_as_is",...}]}
// (the extra fields are in the manual page). Returns 0, 1 when rigport refuses
// a file even as rigkit fix makes it (the table gives rigport's reason), 2
// when a file cannot be read.
int RunInfo(const InfoOptions& options, std::ostream& out, std::ostream& err);

}  // namespace rigport
