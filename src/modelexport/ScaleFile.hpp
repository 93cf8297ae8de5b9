// "scale.txt": line 1 the position scale, line 2 the fix switch; and the
// names of the two files of the working directory, as messages give them.
#pragma once

#include <string_view>

namespace rigport {

class Console;

inline constexpr const char* kScaleFileName = "scale.txt";
inline constexpr const char* kSkeletonFileName = "cache.dat";

struct ScaleSettings {
  float positionScale = 0.0f;
  float fixSwitch = 0.0f;
};

// The settings scale.txt's bytes give. Text that is not a plain decimal
// number reads as 0, with a warning on console.
ScaleSettings ReadScaleText(std::string_view data, Console& console);

}  // namespace rigport
