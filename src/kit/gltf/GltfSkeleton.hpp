// The export's skeleton: the nodes with their effective parents, the base
// pose, and the inverse bind matrices that undo it.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/gltf/GltfFromSmd.hpp"
#include "kit/gltf/GltfSmdReading.hpp"

namespace rigport {

// The scene's nodes: names as UTF-8, effective parents, unposed.
void ReadSceneNodes(const SmdDocument& doc, const NodeIndex& index, GltfScene& scene,
                    GltfExportTally& tally);

// Returns each node's base-pose line (kNoLine: not posed).
std::vector<std::uint32_t> ReadSceneBasePose(const SmdDocument& doc, const SmdDocument* written,
                                             const NodeIndex& index, double scale, GltfScene& scene,
                                             GltfExportTally& tally);

// The inverse bind matrices. Each node's world transform adds its parents'
// translations to its own; far enough out (every one near the float range),
// its inverse is no float: refused, naming the first such node and the line
// that poses it (its node line when the base pose leaves it out).
void ComputeInverseBindMatrices(const SmdDocument& doc, const std::vector<std::uint32_t>& posedAt,
                                GltfScene& scene);

}  // namespace rigport
