#pragma once

#include <string>

#include "model/Records.hpp"
#include "text/Lines.hpp"

namespace rigport {

// Reads an SMD animation in two passes into the pose table: the counting pass
// sizes it (node lines, then frame blocks of nodeCount lines and a separator
// until a separator is "end"), the filling pass parses the pose lines from "time 0".
// Returns whether the file's line ends are doubled (LineEndsDoubled): the
// reader has warned, and warnings about its node count would mislead.
bool ReadSmdAnimation(const std::string& path, PoseTable& animation);
void ReadSmdAnimation(TextFile& countingPass, TextFile& fillingPass, PoseTable& animation);

}  // namespace rigport
