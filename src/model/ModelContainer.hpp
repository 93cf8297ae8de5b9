// The model container: signature, counts, welded vertices, triangles, node
// data (mode r only) and the 256-byte material list, all little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/ContainerBytes.hpp"
#include "model/ReferenceModel.hpp"

namespace rigport {

class OutputFile;
struct Context;

// The material list: every name followed by "|", cut after 255 characters.
// Sets *cutNames (when given) to how many names lost characters or were left
// out, and returns the index of the first of them (names.size() when none).
std::size_t BuildMaterialList(const std::vector<std::string>& names,
                              std::uint8_t (&list)[kMaterialListSize], std::size_t* cutNames);

// The container's material list, with the warnings about what it cannot
// hold (unless the reader's input had doubled line ends).
void ContainerMaterialList(const Context& context, const ReferenceModel& reference,
                           std::uint8_t (&list)[kMaterialListSize]);

// The container bytes, with or without the node data.
std::string EncodeModelContainer(const Context& context, const ReferenceModel& reference,
                                 bool withNodes);

// Creates the file and writes the container into it. The run's own output
// is left open (mode r reads it back through it, and the text replaces it
// there); the path form closes the file.
void WriteModelContainer(const Context& context, OutputFile& file, bool withNodes,
                         const ReferenceModel& reference);
void WriteModelContainer(const Context& context, const std::string& path, bool withNodes,
                         const ReferenceModel& reference);

// Reads a mode-r container into the model (tables released beforehand).
void ReadModelContainer(const Context& context, OutputFile& written, ModelRecord& model);
void ReadModelContainer(const Context& context, const std::string& path, ModelRecord& model);

}  // namespace rigport
