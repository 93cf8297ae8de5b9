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

// Held while rigkit runs rigport's own stages in-process: they obtain their
// tables from base/Blocks' pool, which serves one thread at a time, and they
// warn on standard error, which rigkit's commands keep for their own output.
// So the guard takes one lock and silences rigport's warnings until it goes.
class RigportStagesLock {
 public:
  RigportStagesLock();
  ~RigportStagesLock();
  RigportStagesLock(const RigportStagesLock&) = delete;
  RigportStagesLock& operator=(const RigportStagesLock&) = delete;
};

// Reads bytes with ReadSmdReference (Model) or ReadSmdAnimation. Those
// readers obtain their tables from base/Blocks' pool, which serves one thread
// at a time; calls are serialised here, so this may be called from several
// threads (under a RigportStagesLock). Nothing is printed.
// onModel or onAnimation, when given, sees what the reader built while it
// is held (under the same lock), to copy out what it needs.
RigportVerdict ReadAsRigport(std::string_view bytes, SmdKind kind, const std::string& name,
                             const std::function<void(const ReferenceModel&)>& onModel = {},
                             const std::function<void(const PoseTable&)>& onAnimation = {});

}  // namespace rigport
