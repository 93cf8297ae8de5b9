// Accessors of a loaded glTF read as numbers, with every range checked:
// byteStride, sparse substitution, normalised and KHR_mesh_quantization's
// plain integer components, matrices. A refusal names the accessor (or its
// view or sparse part) by JSON pointer.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/import/GltfLoad.hpp"

namespace rigport {

// Accessor values element by element, `components` to an element.
struct AccessorValues {
  std::size_t count = 0;
  int components = 0;
  std::vector<double> values;  // floats as stored, integers as glTF reads them
  double At(std::size_t element, int component) const {
    return values[element * static_cast<std::size_t>(components) + component];
  }
};

class GltfAccessors {
 public:
  explicit GltfAccessors(const tinygltf::Model& model) : model_(model) {}

  // Reads accessor `index` (normalised integers scaled to -1..1 or 0..1).
  // Refused: an index past the accessors, a view or buffer out of range,
  // a component that is no finite number.
  bool Read(int index, AccessorValues& out, GltfRefusal& refusal) const;

  // The same, and checks the element type: components (1 SCALAR .. 16 MAT4)
  // as `what` needs them.
  bool ReadAs(int index, int components, const char* what, AccessorValues& out,
              GltfRefusal& refusal) const;

  // Integer accessor values (indices, joints) as they are stored.
  bool ReadIntegers(int index, std::vector<std::uint32_t>& out, int& components,
                    GltfRefusal& refusal) const;

 private:
  bool ReadRaw(int index, bool normalise, AccessorValues& out, GltfRefusal& refusal) const;
  const tinygltf::Model& model_;
};

}  // namespace rigport
