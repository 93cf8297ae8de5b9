#include "api/Conversion.hpp"

#include "anim/AnimationContainer.hpp"
#include "anim/ExportAnimationText.hpp"
#include "base/RunError.hpp"
#include "model/ModelContainer.hpp"
#include "model/ReferenceModel.hpp"
#include "modelexport/ExportModelText.hpp"
#include "smd/ReadSmdAnimation.hpp"
#include "smd/ReadSmdReference.hpp"

namespace rigport {

// The output goes through the container's writing, its read-back and the
// text that replaces it as one OutputFile (base/Files.hpp says why).
void ConvertModelStages(const Context& context, TextFile&& input, OutputFile& output,
                        OutputFile& skeleton, bool withNodes,
                        const std::function<ScaleSettings()>& readSettings) {
  ReferenceModel reference;
  ReadSmdReference(context, std::move(input), reference);
  WriteModelContainer(context, output, withNodes, reference);
  reference.Release();
  // A mode-o container has no node data, so it is not read back as a model.
  if (!withNodes) {
    output.Close();
    return;
  }
  ModelRecord& model = reference.model;
  ReadModelContainer(context, output, model);
  ExportModelText(context, model, readSettings(), output, skeleton);
  model.Release();
}

void ConvertAnimationStages(const Context& context, TextFile&& input, OutputFile& output,
                            const std::function<ScaleSettings()>& readSettings,
                            const std::function<TextFile()>& readSkeleton) {
  PoseTable animation;
  const bool doubled = ReadSmdAnimation(context, std::move(input), animation);
  WriteAnimationContainer(output, animation);
  animation.Release();
  ReadAnimationContainer(context, output, animation);
  const ScaleSettings scale = readSettings();
  output.Create(site::kAnimationText);
  TextFile skeleton = readSkeleton();
  ExportAnimationText(context, animation, scale, skeleton, output, !doubled);
  animation.Release();
}

}  // namespace rigport
