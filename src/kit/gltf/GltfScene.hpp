// What `rigkit export` puts into a glTF file, gathered from the SMD files
// before any byte is written: the skeleton, the mesh split by material, the
// skin's inverse bind matrices and the animations. GltfFromSmd fills it,
// GltfWrite turns it into a .glb or a .gltf with its .bin.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace rigport {

// A table whose new elements are left unset, not zeroed, when it grows: the
// primitive builder sizes its vertex tables for every corner it may take,
// then sets each value once.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <typename U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <typename T>
using VertexTable = std::vector<T, UnsetAllocator<T>>;

struct GltfNode {
  std::string name;     // valid UTF-8
  std::int32_t parent;  // an index into the nodes, or -1: a child of the axis root
  float translation[3];
  float rotation[4];  // a unit quaternion x, y, z, w
  float angles[3];    // the base pose's own x, y, z angles, kept in extras for rigkit import
};

// The triangles of one material. Vertices are unique by every value written
// for them; vertex v has positions[3v..3v+2], normals[3v..], texcoords[2v..],
// and for set s (JOINTS_s / WEIGHTS_s) joints and weights [4(v·sets + s) .. +3].
struct GltfPrimitive {
  std::uint32_t material = 0;
  std::uint32_t vertexCount = 0;
  std::uint32_t triangleCount = 0;
  VertexTable<float> positions;
  VertexTable<float> normals;
  VertexTable<float> texcoords;
  std::uint32_t weightSets = 1;
  VertexTable<std::uint16_t> joints;
  VertexTable<float> weights;
  std::vector<std::uint32_t> indices;
  float min[3] = {0, 0, 0};  // of the positions
  float max[3] = {0, 0, 0};
};

struct GltfImage {
  std::string name;      // the material name it was found for
  std::string mimeType;  // image/png or image/jpeg
  std::string bytes;     // embedded in a .glb
  std::string path;      // the file, for the URI of a .gltf
};

struct GltfMaterial {
  std::string name;         // valid UTF-8
  std::string written;      // the name's bytes as the file writes them (for finding its image)
  std::uint32_t line = 0;   // the line index of its first use
  std::int32_t image = -1;  // an index into the images, or -1
};

// Keys at times[f] for frame f; node n's values for frame f at
// translations[3(n·frames + f)] and rotations[4(n·frames + f)].
struct GltfAnimation {
  std::string name;
  std::uint32_t frames = 0;
  std::vector<float> times;
  std::vector<float> translations;
  std::vector<float> rotations;
};

struct GltfScene {
  std::string name;  // the model's file name without its extension
  std::vector<GltfNode> nodes;
  // Column-major 4x4, one per node: the inverse of its world transform in
  // the base pose, in the SMD's own axes (the axis root is above them all).
  std::vector<float> inverseBindMatrices;
  std::vector<GltfMaterial> materials;
  std::vector<GltfImage> images;
  std::vector<GltfPrimitive> primitives;  // in the order of the materials' first use
  std::vector<GltfAnimation> animations;

  std::uint64_t TriangleCount() const;
  std::uint64_t VertexCount() const;
};

}  // namespace rigport
