// The export's fuzz target as a plain function, shared by the libFuzzer main
// and the replay test (tests/kit/). Returns normally for any input; a broken
// invariant aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rigport::fuzz {

// Any bytes as an SMD model, read as `rigkit export` reads it (after the fix
// in memory), exported alone and with itself as its animation: either a clean
// refusal (a message, a line of the file or none) or a .glb that passes
// CheckGlbStructure (GltfReadBack.hpp), whose triangles are the file's and,
// at scale 1, whose positions are exactly the floats strtof reads from the
// vertex lines; the .gltf form's JSON parses and names its .bin's length.
int FuzzKitExport(const std::uint8_t* data, std::size_t size);

}  // namespace rigport::fuzz
