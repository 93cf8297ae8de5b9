// The export's mesh: every triangle's corners read, their normals mended and
// their weights made glTF's, and one primitive per material of vertices
// unique by every value written for them.
#pragma once

#include "kit/gltf/GltfFromSmd.hpp"

namespace rigport {

// The materials in the order of first use and their primitives.
void ReadSceneMesh(const SmdDocument& doc, const SmdDocument* written,
                   const GltfExportSettings& settings, GltfScene& scene, GltfExportTally& tally);

}  // namespace rigport
