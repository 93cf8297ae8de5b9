/*
 * Runs one of the two strict readers over bytes in memory and turns a stop into a returned
 * verdict. The kind picks both the reader and the callback that may look at its result; the other
 * callback is ignored. A read that finishes leaves the verdict at its defaults, so refused stays
 * false.
 */
#include "kit/rigport/RigportVerdict.hpp"

#include <optional>

#include "base/Context.hpp"
#include "base/Files.hpp"
#include "base/RunError.hpp"
#include "model/ReferenceModel.hpp"
#include "smd/ReadSmdAnimation.hpp"
#include "smd/ReadSmdReference.hpp"
#include "text/Lines.hpp"

namespace rigport {

RigportVerdict ReadAsRigport(std::string_view bytes, SmdKind kind, const std::string& name,
                             const std::function<void(const ReferenceModel&)>& onModel,
                             const std::function<void(const PoseTable&)>& onAnimation) {
  RigportVerdict verdict;
  OwnedContext context(Console::Warnings::kKept);
  // Both passes read the caller's bytes, which no reader changes: no copy.
  const std::optional<RunError> stop = CatchStop([&] {
    if (kind == SmdKind::Model) {
      ReferenceModel model;
      ReadSmdReference(context, TextFileView(name, bytes), model);
      // Called only after the reader has returned, so a model cut short by a stop is not handed
      // out.
      if (onModel) onModel(model);
      model.Release();
    } else {
      PoseTable animation;
      ReadSmdAnimation(context, TextFileView(name, bytes), animation);
      if (onAnimation) onAnimation(animation);
      animation.Release();
    }
  });
  if (stop) {
    verdict.refused = true;
    verdict.number = stop->Number();
    verdict.detail = stop->Detail();
  }
  return verdict;
}

}  // namespace rigport
