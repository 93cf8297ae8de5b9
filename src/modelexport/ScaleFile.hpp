// "scale.txt": line 1 the position scale, line 2 the fix switch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rigport {

inline constexpr const char* kScaleFileName = "scale.txt";
inline constexpr const char* kSkeletonFileName = "cache.dat";

struct ScaleSettings {
  float positionScale = 0.0f;
  float fixSwitch = 0.0f;
};

// Reads "scale.txt" from the working directory; it must exist. Text that is
// not a plain decimal number reads as 0, with a warning. containerPath names
// the output file, which holds the container when "scale.txt" is missing.
ScaleSettings ReadScaleFile(std::uint32_t site, const std::string& containerPath);
ScaleSettings ParseScaleText(std::string_view data);

}  // namespace rigport
