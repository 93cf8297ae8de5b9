#pragma once

#include "model/Records.hpp"
#include "modelexport/ScaleFile.hpp"
#include "text/Lines.hpp"

namespace rigport {

class OutputFile;
struct Context;

// Writes the animation text into file, which the caller has created (it
// replaces what the run's open output holds, its container): a header, a
// copy of skeleton (cache.dat's skeleton text, from a model's run), then one
// block per frame, positions scaled by scale; a positive fix switch zeroes
// node 0's y in every frame and prints "fixed" for each. Warns when the
// skeleton lists another node count, unless compareNodeCount is false (the
// count is known to be misread).
void ExportAnimationText(const Context& context, PoseTable& animation, const ScaleSettings& scale,
                         TextFile& skeleton, OutputFile& file, bool compareNodeCount = true);

}  // namespace rigport
