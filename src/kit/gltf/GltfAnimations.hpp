// The export's animations: a key for every node in every frame, a node the
// frame leaves out keeping its last key.
#pragma once

#include "kit/gltf/GltfFromSmd.hpp"

namespace rigport {

// One animation of the scene's skeleton; carried counts the poses kept from
// the frame before.
void ReadSceneAnimation(const SmdSource& source, const GltfScene& scene,
                        const GltfExportSettings& settings, GltfAnimation& animation,
                        GltfMend& carried);

}  // namespace rigport
