// The textures of rigkit export: each material's image, a PNG or JPEG file
// beside the model, embedded in a .glb or named by a URI in a .gltf.
#pragma once

#include <string>
#include <vector>

#include "kit/gltf/GltfScene.hpp"

namespace rigport {

struct ImageSearch {
  std::vector<std::string> missing;  // material names without an image
  std::vector<std::string> unreadable;
};

// Each material's image beside the model: the material's name itself, the
// name with .png or .jpg added, or for a name with an extension (skin.bmp)
// the name with it replaced; a name that holds a path separator is not
// looked up. With embed, the images' bytes are read.
void AttachImages(const std::string& model, bool embed, GltfScene& scene, ImageSearch& search);

// The image's URI relative to the .gltf's folder.
std::string ImageUri(const std::string& image, const std::string& output);

}  // namespace rigport
