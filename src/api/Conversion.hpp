// The stage sequence of a model's and of an animation's conversion, one for
// the program and for a Session: the reader, the container written and read
// back through the output, the text that replaces it there. Where the input
// and the outputs are (files, memory) is the caller's; so is reading the
// settings (scale.txt) and the skeleton text (cache.dat), called at the step
// where the program has always read them, so that a run that stops leaves
// its outputs as it always did: OUTPUT holds the container when scale.txt
// cannot be read, and is empty when cache.dat cannot.
#pragma once

#include <functional>

#include "base/Context.hpp"
#include "base/Files.hpp"
#include "modelexport/ScaleFile.hpp"
#include "text/Lines.hpp"

namespace rigport {

// withNodes false is mode o, which ends after the container (no settings,
// skeleton untouched).
void ConvertModelStages(const Context& context, TextFile&& input, OutputFile& output,
                        OutputFile& skeleton, bool withNodes,
                        const std::function<ScaleSettings()>& readSettings);

void ConvertAnimationStages(const Context& context, TextFile&& input, OutputFile& output,
                            const std::function<ScaleSettings()>& readSettings,
                            const std::function<TextFile()>& readSkeleton);

}  // namespace rigport
