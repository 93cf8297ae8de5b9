// Number fields shared by the skeleton text and the animation text.
#pragma once

#include <cstdint>

#include "model/Records.hpp"
#include "text/LineOutput.hpp"

namespace rigport {

// "node x y z rx ry rz": the position scaled, the rotation as stored, put
// into its own reservation of the file. The exact product goes to the text,
// never rounded back to a float: two 24-bit significands make at most 48
// bits, and the exponents stay far inside a double's range, so the double
// product is the exact one, the same value the extended product would be.
inline void PutPoseLine(OutputFile& file, std::size_t& cutLines, std::uint32_t node,
                        Vector3 position, Vector3 rotation, float positionScale) {
  LineBlock out(file, LineRoom(7), cutLines);
  out.BeginLine();
  out.Count(node);
  const double scale = positionScale;
  out.Char(' ');
  out.Real(position.x * scale);
  out.Char(' ');
  out.Real(position.y * scale);
  out.Char(' ');
  out.Real(position.z * scale);
  out.Char(' ');
  out.Real(rotation.x);
  out.Char(' ');
  out.Real(rotation.y);
  out.Char(' ');
  out.Real(rotation.z);
  out.EndLine();
}

}  // namespace rigport
