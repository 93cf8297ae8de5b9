// The inputs the run's end-to-end tests share: a model of one node and one
// triangle, and a scale.txt of factor 1 with the fix switch off.
#pragma once

#include <string>

#include "support/TestSupport.hpp"

namespace rigport::test {

inline const std::string kOneTriangleModel = CrLf(
    {"version 1", "nodes", "0 \"root\" -1", "end", "skeleton", "time 0", "0 0 0 0 0 0 0", "end",
     "triangles", "mat", "0 0 0 0 0 0 1 0 0", "0 1 0 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0", "end"});
inline const std::string kPlainScale = CrLf({"1", "0"});

}  // namespace rigport::test
