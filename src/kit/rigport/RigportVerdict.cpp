#include "kit/rigport/RigportVerdict.hpp"

#include <mutex>
#include <new>

#include "base/Console.hpp"
#include "base/Files.hpp"
#include "base/RunError.hpp"
#include "model/ReferenceModel.hpp"
#include "smd/ReadSmdAnimation.hpp"
#include "smd/ReadSmdReference.hpp"
#include "text/Lines.hpp"

namespace rigport {
namespace {

std::mutex& ReaderLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

RigportStagesLock::RigportStagesLock() {
  ReaderLock().lock();
  SetWarningsEnabled(false);
}

RigportStagesLock::~RigportStagesLock() {
  SetWarningsEnabled(true);
  ReaderLock().unlock();
}

RigportVerdict ReadAsRigport(std::string_view bytes, SmdKind kind, const std::string& name,
                             const std::function<void(const ReferenceModel&)>& onModel,
                             const std::function<void(const PoseTable&)>& onAnimation) {
  RigportVerdict verdict;
  const RigportStagesLock lock;
  try {
    // Each pass reads from the start, as each opens the file anew; both read
    // the caller's bytes, which no reader changes, so none is copied.
    TextFile counting;
    counting.name = name;
    counting.data = FileBytes::View(bytes);
    TextFile filling;
    filling.name = name;
    filling.data = FileBytes::View(bytes);
    if (kind == SmdKind::Model) {
      ReferenceModel model;
      ReadSmdReference(counting, filling, model);
      if (onModel) onModel(model);
      model.Release();
    } else {
      PoseTable animation;
      ReadSmdAnimation(counting, filling, animation);
      if (onAnimation) onAnimation(animation);
      animation.Release();
    }
  } catch (const RunError& error) {
    verdict.refused = true;
    verdict.number = error.Number();
    verdict.detail = error.Detail();
  } catch (const std::bad_alloc&) {
    verdict.refused = true;
    verdict.number = kErrorNoMemory;
    verdict.detail = "out of memory";
  }
  return verdict;
}

}  // namespace rigport
