/*
 * Reads glTF accessors out of a parsed tinygltf model into flat arrays, checking every index,
 * offset and length against the model before touching the bytes. The public readers all go through
 * ReadRaw, which fills the values from the buffer view, or with zeros where there is none, then
 * lays the sparse replacements over them. Values pass through double, which holds every component
 * type read here exactly. A refusal carries a JSON pointer to the faulty part and a message, and
 * may leave the output partly filled, so callers must not use it after false.
 */
#include "kit/import/GltfAccessors.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rigport {
namespace {

// Returns false so that a check can refuse and leave its function in one statement.
bool Refuse(GltfRefusal& refusal, std::string pointer, std::string message) {
  refusal.pointer = std::move(pointer);
  refusal.message = std::move(message);
  return false;
}

// Zero marks a component type that is not read; ReadRaw refuses on it, which also keeps such types
// away from Component's default branch.
int ComponentBytes(int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// VEC4 and MAT2 both give 4, so a caller that must tell them apart has to look at the type itself.
// Zero marks an unknown type.
int Components(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return 1;
    case TINYGLTF_TYPE_VEC2:
      return 2;
    case TINYGLTF_TYPE_VEC3:
      return 3;
    case TINYGLTF_TYPE_VEC4:
    case TINYGLTF_TYPE_MAT2:
      return 4;
    case TINYGLTF_TYPE_MAT3:
      return 9;
    case TINYGLTF_TYPE_MAT4:
      return 16;
    default:
      return 0;
  }
}

// One component as glTF reads it.
double Component(const unsigned char* p, int type, bool normalised) {
  // Signed types have one more negative value than positive, hence the clamp: a normalised byte of
  // -128 would give about -1.008 and becomes -1, the same as -127. The multi-byte cases copy with
  // memcpy because p need not be aligned for the type. The default branch takes the bytes as a
  // float and ignores `normalised`, so the type must have been checked before.
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const auto v = static_cast<std::int8_t>(*p);
      return normalised ? std::max(v / 127.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return normalised ? *p / 255.0 : *p;
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return normalised ? std::max(v / 32767.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return normalised ? v / 65535.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return normalised ? v / 4294967295.0 : v;
    }
    default: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// The bytes of view `index` inside its buffer, or a refusal.
bool ViewBytes(const tinygltf::Model& model, int index, const std::string& from,
               const unsigned char*& data, std::size_t& length, std::size_t& stride,
               GltfRefusal& refusal) {
  // A bad index is the fault of whoever names the view, so the refusal points at `from`; the later
  // ones point at the view itself.
  if (index < 0 || static_cast<std::size_t>(index) >= model.bufferViews.size()) {
    return Refuse(refusal, from,
                  "names buffer view " + std::to_string(index) + ", and the file has " +
                      std::to_string(model.bufferViews.size()));
  }
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(index)];
  const std::string pointer = "/bufferViews/" + std::to_string(index);
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
    return Refuse(refusal, pointer,
                  "names buffer " + std::to_string(view.buffer) + ", and the file has " +
                      std::to_string(model.buffers.size()));
  }
  const std::size_t size = model.buffers[static_cast<std::size_t>(view.buffer)].data.size();
  // Testing the offset first keeps the subtraction from wrapping, and no sum is formed that could
  // overflow. With 100 bytes and an offset of 40, a length of 60 fits and 61 is refused.
  if (view.byteOffset > size || view.byteLength > size - view.byteOffset) {
    return Refuse(refusal, pointer,
                  "lies past the end of buffer " + std::to_string(view.buffer) + " (" +
                      std::to_string(size) + " bytes)");
  }
  // Points into the model's own buffer, so it holds only while that buffer is unchanged. The
  // stride is passed on raw, with 0 meaning that the file gave none.
  data = model.buffers[static_cast<std::size_t>(view.buffer)].data.data() + view.byteOffset;
  length = view.byteLength;
  stride = view.byteStride;
  return true;
}

}  // namespace

bool GltfAccessors::ReadRaw(int index, bool normalise, AccessorValues& out,
                            GltfRefusal& refusal) const {
  const std::string pointer = "/accessors/" + std::to_string(index);
  if (index < 0 || static_cast<std::size_t>(index) >= model_.accessors.size()) {
    return Refuse(
        refusal, pointer,
        "is named but the file has " + std::to_string(model_.accessors.size()) + " accessors");
  }
  const tinygltf::Accessor& a = model_.accessors[static_cast<std::size_t>(index)];
  const int components = Components(a.type);
  const int bytes = ComponentBytes(a.componentType);
  if (components == 0 || bytes == 0) {
    return Refuse(refusal, pointer, "has an unknown type or component type");
  }
  // glTF starts each matrix column on a 4-byte boundary. A MAT3 of 2-byte components has 6-byte
  // columns padded to 8, and reading the components back to back, as `store` does, would take
  // padding for values.
  if (components >= 9 && bytes < 4) {
    return Refuse(refusal, pointer,
                  "is a matrix of 1- or 2-byte components, which import does not read");
  }
  // A MAT2 of bytes has 2-byte columns padded to 4, so it is refused too; with 2-byte components
  // its columns fill 4 bytes exactly and need no padding.
  if (components == 4 && a.type == TINYGLTF_TYPE_MAT2 && bytes == 1) {
    return Refuse(refusal, pointer, "is a matrix of 1-byte components, which import does not read");
  }
  // Both the caller and the accessor must ask for it: ReadIntegers passes false to get the stored
  // integers even from an accessor marked normalized.
  const bool normalised = normalise && a.normalized;
  const std::size_t element =
      static_cast<std::size_t>(components) * static_cast<std::size_t>(bytes);
  // Every element needs a byte at least, and the largest file is far below.
  constexpr std::size_t kMostValues = std::size_t{1} << 28;
  // Dividing the limit avoids overflow in count * components, and it comes before the allocation
  // that uses that product. For VEC3 the most is 89478485 elements.
  if (a.count > kMostValues / static_cast<std::size_t>(components)) {
    return Refuse(refusal, pointer, "has too many elements (" + std::to_string(a.count) + ")");
  }
  out.count = a.count;
  out.components = components;
  // The zeros are a result in their own right: an accessor without a buffer view reads as zeros,
  // apart from what its sparse part replaces.
  out.values.assign(a.count * static_cast<std::size_t>(components), 0.0);
  // Writes element e from tightly packed components at p. The caller must have checked both e and
  // the bytes; `where` lets a bad number be blamed on the accessor or on its sparse values.
  auto store = [&](std::size_t e, const unsigned char* p, const std::string& where) {
    for (int c = 0; c < components; ++c) {
      const double v = Component(p + c * bytes, a.componentType, normalised);
      if (!std::isfinite(v)) {
        return Refuse(refusal, where,
                      "holds a NaN or an infinity (element " + std::to_string(e) + ")");
      }
      out.values[e * static_cast<std::size_t>(components) + static_cast<std::size_t>(c)] = v;
    }
    return true;
  };
  if (a.bufferView >= 0) {
    const unsigned char* data;
    std::size_t length, stride;
    if (!ViewBytes(model_, a.bufferView, pointer, data, length, stride, refusal)) return false;
    // No stride means the elements lie back to back.
    if (stride == 0) stride = element;
    if (stride < element) {
      return Refuse(refusal, "/bufferViews/" + std::to_string(a.bufferView),
                    "has a byteStride below the " + std::to_string(element) +
                        "-byte elements of accessor " + std::to_string(index));
    }
    // The last element needs only its own bytes, not a whole stride: 3 elements of 12 bytes at
    // stride 16 take 2 * 16 + 12 = 44 bytes, not 48. The offset is compared first so that length -
    // byteOffset cannot wrap, and a count of 0 skips the test because count - 1 would.
    if (a.count > 0 && (a.byteOffset > length || a.count > length ||
                        (a.count - 1) * stride + element > length - a.byteOffset)) {
      return Refuse(refusal, pointer,
                    "lies past the end of its buffer view " + std::to_string(a.bufferView));
    }
    for (std::size_t e = 0; e < a.count; ++e) {
      if (!store(e, data + a.byteOffset + e * stride, pointer)) return false;
    }
  }
  if (a.sparse.isSparse) {
    const std::string sparse = pointer + "/sparse";
    const auto& s = a.sparse;
    // Signs are checked before the casts to size_t below, which would turn a negative into a huge
    // number. Holding the sparse count to the accessor's also bounds the products used in the
    // range checks.
    if (s.count < 0 || static_cast<std::size_t>(s.count) > a.count || s.indices.byteOffset < 0 ||
        s.values.byteOffset < 0) {
      return Refuse(refusal, sparse, "has a count or offset out of range");
    }
    const int indexBytes = ComponentBytes(s.indices.componentType);
    if (s.indices.componentType == TINYGLTF_COMPONENT_TYPE_BYTE ||
        s.indices.componentType == TINYGLTF_COMPONENT_TYPE_SHORT ||
        s.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT || indexBytes == 0) {
      return Refuse(refusal, sparse + "/indices", "has no unsigned integer component type");
    }
    const unsigned char *indices, *values;
    std::size_t indicesLength, valuesLength, unused;
    // Any stride on these two views is ignored: sparse indices and values are read back to back.
    if (!ViewBytes(model_, s.indices.bufferView, sparse + "/indices", indices, indicesLength,
                   unused, refusal) ||
        !ViewBytes(model_, s.values.bufferView, sparse + "/values", values, valuesLength, unused,
                   refusal)) {
      return false;
    }
    const auto count = static_cast<std::size_t>(s.count);
    const auto indexOffset = static_cast<std::size_t>(s.indices.byteOffset);
    const auto valueOffset = static_cast<std::size_t>(s.values.byteOffset);
    if (indexOffset > indicesLength ||
        count * static_cast<std::size_t>(indexBytes) > indicesLength - indexOffset) {
      return Refuse(refusal, sparse + "/indices", "lies past the end of its buffer view");
    }
    if (valueOffset > valuesLength || count * element > valuesLength - valueOffset) {
      return Refuse(refusal, sparse + "/values", "lies past the end of its buffer view");
    }
    for (std::size_t k = 0; k < count; ++k) {
      const double at = Component(indices + indexOffset + k * static_cast<std::size_t>(indexBytes),
                                  s.indices.componentType, false);
      // A double holds every 32-bit integer exactly, so neither this comparison nor the cast back
      // to an index rounds. With 10 elements, 9 is the last index accepted.
      if (at >= static_cast<double>(a.count)) {
        return Refuse(refusal, sparse + "/indices",
                      "names element " + std::to_string(static_cast<std::uint64_t>(at)) + " of " +
                          std::to_string(a.count));
      }
      // Replaces the whole element, whether it came from the buffer view or is still zero. If an
      // index appears twice, the later entry wins.
      if (!store(static_cast<std::size_t>(at), values + valueOffset + k * element,
                 sparse + "/values")) {
        return false;
      }
    }
  }
  return true;
}

bool GltfAccessors::Read(int index, AccessorValues& out, GltfRefusal& refusal) const {
  return ReadRaw(index, true, out, refusal);
}

bool GltfAccessors::ReadAs(int index, int components, const char* what, AccessorValues& out,
                           GltfRefusal& refusal) const {
  // The shape is compared after the read, so on a mismatch `out` is already filled although the
  // answer is false. Only the number of components counts: a MAT2 passes where 4 are asked for.
  if (!ReadRaw(index, true, out, refusal)) return false;
  if (out.components != components) {
    return Refuse(refusal, "/accessors/" + std::to_string(index),
                  std::string("has ") + std::to_string(out.components) +
                      " components an element, and " + what + " needs " +
                      std::to_string(components));
  }
  return true;
}

bool GltfAccessors::ReadIntegers(int index, std::vector<std::uint32_t>& out, int& components,
                                 GltfRefusal& refusal) const {
  AccessorValues values;
  // Read without normalising, or a byte of 255 would arrive as 1.0. Success also proves the index
  // valid, which the unchecked lookup on the next line relies on.
  if (!ReadRaw(index, false, values, refusal)) return false;
  const int type = model_.accessors[static_cast<std::size_t>(index)].componentType;
  // Signed and float components are refused because a negative or fractional value would not
  // survive the cast to uint32_t below.
  if (type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
      type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
      type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
    return Refuse(
        refusal, "/accessors/" + std::to_string(index),
        "holds no unsigned integers (its component type is " + std::to_string(type) + ")");
  }
  components = values.components;
  // Flat, like AccessorValues: component c of element e is at e * components + c.
  out.resize(values.values.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint32_t>(values.values[i]);
  return true;
}

}  // namespace rigport
