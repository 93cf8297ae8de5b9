// Seeded generator of the largest inputs rigport takes: a reference model of
// 255 nodes and 21845 triangles whose 65535 corners are all distinct, and an
// animation of 255 nodes by 257 frames. Six-decimal numbers, CR LF line ends.
#pragma once

#include <cstdint>
#include <string>

namespace rigport::bench {

inline constexpr int kNodes = 255;
inline constexpr int kTriangles = 21845;
inline constexpr int kFrames = 257;
inline constexpr int kMaterials = 20;

std::string GenerateReference(std::uint64_t seed);
std::string GenerateAnimation(std::uint64_t seed);

}  // namespace rigport::bench
