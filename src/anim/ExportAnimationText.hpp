#pragma once

#include <string>

#include "model/Records.hpp"

namespace rigport {

class OutputFile;

// Writes the animation text to path: a header, a copy of "cache.dat" (the
// skeleton text of the model run), then one block per frame, positions scaled
// by "scale.txt"; a positive fix switch zeroes node 0's y in every frame.
// Warns when "cache.dat" lists another node count, unless compareNodeCount
// is false (the count is known to be misread).
// The OutputFile form replaces what the run's open output holds (its container).
void ExportAnimationText(PoseTable& animation, OutputFile& file, bool compareNodeCount = true);
void ExportAnimationText(PoseTable& animation, const std::string& path,
                         bool compareNodeCount = true);

}  // namespace rigport
