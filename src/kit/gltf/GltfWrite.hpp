// A glTF scene (kit/gltf/GltfScene.hpp) as the bytes of a .glb, or as the JSON of a
// .gltf with the bytes of its .bin. Pure: no files are touched here.
//
// The node tree: the SMD's nodes first, in their order; then the axis root,
// whose matrix turns the SMD's Z-up axes into glTF's Y-up ones and whose
// children are the SMD's roots; then the mesh's node, a root of its own (a
// skinned mesh ignores its node's transform, and the validator wants it so).
// The scene holds the axis root and the mesh node.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/gltf/GltfScene.hpp"

namespace rigport {

// A file's bytes as pieces to write one after another: its own head (for a
// .glb the header, the JSON chunk and the BIN chunk's header), then the
// binary data, most of it viewed where it lies in the scene, which must
// outlive the pieces. A 3 MB mesh is then written without a copy first.
class GltfPieces {
 public:
  std::size_t Size() const { return size_; }
  // The pieces, in their order; valid while this and the scene live.
  std::vector<std::string_view> Pieces() const;
  // All of them joined.
  std::string Joined() const;

 private:
  friend class GltfPiecesMaker;
  struct Piece {
    const char* data;  // nullptr: size zeros
    std::size_t size;
  };
  std::string head_;
  std::vector<Piece> data_;
  std::vector<std::shared_ptr<const void>> kept_;  // tables made for the file alone
  std::size_t size_ = 0;
};

// The whole .glb: the 12-byte header, the JSON chunk (padded with spaces) and
// the BIN chunk (padded with zeros; left out when there is no binary data),
// every chunk 4-byte aligned. Images are embedded. Throws std::length_error
// past 4 GiB, the most a .glb's 32-bit lengths can say.
GltfPieces WriteGlbPieces(const GltfScene& scene, const std::string& generator);
inline std::string WriteGlb(const GltfScene& scene, const std::string& generator) {
  return WriteGlbPieces(scene, generator).Joined();
}

struct GltfText {
  std::string json;
  GltfPieces bin;  // empty when there is no binary data; then the JSON names no buffer
};

// The .gltf's JSON, naming its buffer by binUri and image i by imageUris[i]
// (URIs relative to the .gltf, already percent-encoded).
GltfText WriteGltf(const GltfScene& scene, const std::string& generator, const std::string& binUri,
                   const std::vector<std::string>& imageUris);

// A path as a URI reference: unreserved bytes and '/' kept, others as %XX.
std::string PercentEncodePath(std::string_view path);

}  // namespace rigport
