// What rigkit export says on standard error once it has written: the file
// and what it holds, each animation, the materials without a texture, and
// each kind of thing mended on the way with its first line.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kit/gltf/ExportImages.hpp"
#include "kit/gltf/GltfFromSmd.hpp"
#include "kit/gltf/KitExport.hpp"

namespace rigport {

// The file's size: a .glb's bytes, or a .gltf's JSON and its .bin.
struct ExportSize {
  bool glb = true;
  std::uint64_t bytes = 0;
  std::uint64_t binBytes = 0;
};

// animations: the files of the scene's animations, in its order.
void ReportExport(const ExportCommandOptions& options, const std::vector<std::string>& animations,
                  const GltfScene& scene, const GltfExportTally& tally, const ImageSearch& images,
                  const ExportSize& size, std::ostream& err);

}  // namespace rigport
