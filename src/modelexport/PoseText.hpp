// Number fields shared by the skeleton text and the animation text.
#pragma once

#include <cstdint>

#include "model/Records.hpp"
#include "text/LineOutput.hpp"

namespace rigport {

// x, y and z, each times scale, separated by one space. The exact product
// goes to the text, never rounded back to a float: two 24-bit significands
// make at most 48 bits, and the exponents stay far inside a double's range,
// so the double product is the exact one, the same value the extended
// product would be.
inline void AddVector(LineWriter& line, Vector3 v, float scale) {
  const double s = scale;
  line.AddReal(static_cast<double>(v.x) * s);
  line.Add(' ');
  line.AddReal(static_cast<double>(v.y) * s);
  line.Add(' ');
  line.AddReal(static_cast<double>(v.z) * s);
}

// "node x y z rx ry rz": the position scaled, the rotation as stored.
inline void WritePoseLine(LineWriter& line, std::uint32_t node, Vector3 position, Vector3 rotation,
                          float positionScale) {
  line.Begin();
  line.AddInteger(static_cast<std::int32_t>(node));
  line.Add(' ');
  AddVector(line, position, positionScale);
  line.Add(' ');
  AddVector(line, rotation, 1.0f);
  line.End();
}

}  // namespace rigport
