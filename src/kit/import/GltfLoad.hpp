// A glTF 2.0 file read for rigkit import: a .glb or a .gltf (told by its first
// bytes), with its buffers embedded, in data URIs or in files beside it.
// tinygltf reads the JSON into its model; the container, the version, the
// required extensions, the buffers and the images are checked and read here
// first, so that every refusal names the JSON pointer of what it refuses and
// tinygltf is never handed bytes it would trust blindly.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/import/TinyGltf.hpp"

namespace rigport {

// Why a file is refused: the JSON pointer of the offending object ("/accessors/3";
// empty for the file as a whole) and what is wrong with it.
struct GltfRefusal {
  std::string pointer;
  std::string message;
};

// Reads a file a buffer names: false with a message when it cannot.
using GltfFileReader =
    std::function<bool(const std::string& path, std::string& bytes, std::string& error)>;

struct GltfImageName {
  std::string fileName;  // the last part of its URI, percent-decoded; empty when embedded
  std::string name;
};

struct LoadedGltf {
  tinygltf::Model model;  // buffers filled, images left out (their names are below)
  std::vector<GltfImageName> images;
  std::vector<std::string> bufferFiles;        // the files the buffers were read from
  std::vector<std::string> extensionsIgnored;  // used, not required, and not read
};

// The extensions import reads, and so accepts as required.
bool IsReadExtension(std::string_view name);

// bytes: the file; baseDir: the folder its relative URIs start from.
bool LoadGltf(std::string_view bytes, const std::string& baseDir, const GltfFileReader& read,
              LoadedGltf& out, GltfRefusal& refusal);

}  // namespace rigport
