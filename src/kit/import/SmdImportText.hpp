// The SMD text of an import (kit/import/SmdFromGltf.hpp): the reference model
// and one file per animation, every line ended by CR LF and shorter than the
// 255 characters rigport reads, every number written by RigportNumberText.
#pragma once

#include <cstdint>
#include <string>

#include "kit/import/SmdFromGltf.hpp"

namespace rigport {

// The model: nodes, the base pose as "time 0", the triangles. A vertex line
// that its weight links would take to 255 characters loses its lightest
// links (the rest scaled to add up to 1 again); linksCut counts them.
std::string WriteSmdModelText(const SmdImport& model, std::uint64_t& linksCut);

// An animation: the nodes, then one "time f" block per frame.
std::string WriteSmdAnimationText(const SmdImport& model, const SmdImportAnimation& animation);

}  // namespace rigport
