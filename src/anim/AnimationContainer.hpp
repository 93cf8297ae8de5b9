// The animation container: signature, node and frame counts, then all
// positions and all rotations in entry order.
#pragma once

#include <string>

#include "model/Records.hpp"

namespace rigport {

class OutputFile;
struct Context;

std::string EncodeAnimationContainer(const PoseTable& animation);
// Creates the file and writes the container into it; the run's own output
// is left open for the read-back and the text, the path form closes the file.
void WriteAnimationContainer(OutputFile& file, const PoseTable& animation);
void WriteAnimationContainer(const Context& context, const std::string& path,
                             const PoseTable& animation);
// Reads the container into the table (tables released beforehand); a product
// of the counts above 65535 is error 201, before anything is allocated.
void ReadAnimationContainer(const Context& context, OutputFile& written, PoseTable& animation);
void ReadAnimationContainer(const Context& context, const std::string& path, PoseTable& animation);

}  // namespace rigport
