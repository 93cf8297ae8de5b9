// What the model and animation containers share: the signature, 16-bit counts
// stored low byte first, and the limits those counts and 8-bit indices set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rigport {

// The first bytes of both containers; read back without being compared.
inline constexpr std::string_view kSignature = "Velmorandicus";
inline constexpr std::size_t kSignatureSize = 13;
static_assert(kSignature.size() == kSignatureSize);

// Every count is unsigned 16-bit.
inline constexpr std::uint32_t kMaxCount = 65535;
// Three corners per triangle in the working model's 16-bit corner count.
inline constexpr std::uint32_t kMaxTriangles = kMaxCount / 3;
// Indices 0..254 name a material; 255 means "same as the triangle before".
inline constexpr std::uint32_t kMaxMaterials = 255;
// A parent is stored in 8 bits, where 255 means none; a vertex's bone in all 8.
inline constexpr std::int32_t kMaxParent = 254;
inline constexpr std::int32_t kMaxBone = 255;

inline void PutCount(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint16_t GetCount(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace rigport
