// A .glb read back and checked, independently of the code that writes it: the
// chunk layout, the JSON, every view and accessor inside its buffer, and what
// a glTF reader relies on (indices below the vertex count, weights that sum
// to 1 as the Khronos validator adds them, unit normals and quaternions, no
// NaN, a node tree without loops, inverse bind matrices with a last row of
// 0 0 0 1). Shared by the export fuzz target and rigkit's tests.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace rigport::fuzz {

struct GlbFile {
  nlohmann::json json;
  std::string_view bin;  // the BIN chunk's data (views into the caller's bytes)
};

// The chunk layout and the JSON; an empty string when both are sound, else
// what is wrong.
std::string ParseGlb(std::string_view bytes, GlbFile& glb);

// Accessor `index` as raw component values, element by element: floats as
// they are stored (bit for bit), integers widened. Fails (a message) when the
// accessor or its view does not lie inside the buffer.
std::string ReadFloats(const GlbFile& glb, std::size_t index, std::vector<float>& values);
std::string ReadIntegers(const GlbFile& glb, std::size_t index, std::vector<std::uint32_t>& values);

// Every structural check above; an empty string when all hold, else the first
// problem found.
std::string CheckGlbStructure(std::string_view bytes);

}  // namespace rigport::fuzz
