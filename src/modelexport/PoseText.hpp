// Number fields shared by the skeleton text and the animation text.
#pragma once

#include <cstdint>

#include "model/Records.hpp"
#include "text/LineOutput.hpp"

namespace rigport {

// x, y and z, each times scale, separated by one space. The exact extended
// product goes to the text, never rounded back to a float.
inline void AddVector(LineWriter& line, Vector3 v, long double scale) {
  line.AddReal(static_cast<long double>(v.x) * scale);
  line.Add(' ');
  line.AddReal(static_cast<long double>(v.y) * scale);
  line.Add(' ');
  line.AddReal(static_cast<long double>(v.z) * scale);
}

// "node x y z rx ry rz": the position scaled, the rotation as stored.
inline void WritePoseLine(LineWriter& line, std::uint32_t node, Vector3 position, Vector3 rotation,
                          long double positionScale) {
  line.Begin();
  line.AddInteger(static_cast<std::int32_t>(node));
  line.Add(' ');
  AddVector(line, position, positionScale);
  line.Add(' ');
  AddVector(line, rotation, 1.0L);
  line.End();
}

}  // namespace rigport
