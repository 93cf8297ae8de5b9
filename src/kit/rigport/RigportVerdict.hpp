// rigport's own verdict on a file: its strict readers run in-process on the
// bytes, exactly as a conversion would start.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "kit/smd/SmdDocument.hpp"
#include "model/ReferenceModel.hpp"

namespace rigport {

struct RigportVerdict {
  bool refused = false;
  int number = 0;      // the stop's error number
  std::string detail;  // rigport's line for standard error, naming the file as `name`
};

// Reads bytes with ReadSmdReference (Model) or ReadSmdAnimation, with a
// context of its own (block pool, console whose warnings are kept and
// dropped: rigkit check names the same problems in its own words), so any
// number of threads may call it at once. Nothing is printed.
// onModel or onAnimation, when given, sees what the reader built, to copy
// out what it needs.
RigportVerdict ReadAsRigport(std::string_view bytes, SmdKind kind, const std::string& name,
                             const std::function<void(const ReferenceModel&)>& onModel = {},
                             const std::function<void(const PoseTable&)>& onAnimation = {});

}  // namespace rigport
