#pragma once

#include <string>

#include "model/Records.hpp"

namespace rigport {

class OutputFile;

// Writes the mesh text to path and the skeleton text to "cache.dat", positions
// scaled by "scale.txt"; a positive fix switch sets node 0's y to 0 and prints "fixed".
// The OutputFile form replaces what the run's open output holds (its container).
void ExportModelText(ModelRecord& model, OutputFile& mesh);
void ExportModelText(ModelRecord& model, const std::string& path);

}  // namespace rigport
