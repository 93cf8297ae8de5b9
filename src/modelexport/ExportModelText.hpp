#pragma once

#include "model/Records.hpp"
#include "modelexport/ScaleFile.hpp"

namespace rigport {

class OutputFile;
struct Context;

// Writes the mesh text into mesh and the skeleton text (cache.dat's) into
// skeleton, creating both, mesh first (it replaces what the run's open
// output holds, its container); positions are scaled by scale, and a
// positive fix switch sets node 0's y to 0 and prints "fixed".
void ExportModelText(const Context& context, ModelRecord& model, const ScaleSettings& scale,
                     OutputFile& mesh, OutputFile& skeleton);

}  // namespace rigport
