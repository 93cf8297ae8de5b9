/*
 * Reads a binary glTF file back and checks its structure, returning the first broken rule as text;
 * an empty string means that none was found. ParseGlb splits the bytes into the JSON and BIN
 * chunks, then CheckAll goes through buffers, accessors, nodes, the first skin, meshes, images and
 * animations. Array data is reached through Locate, which turns an accessor index into a
 * bounds-checked span that ReadFloats and ReadIntegers copy into vectors. The checks use throwing
 * JSON lookups for required keys, and the functions outside the unnamed namespace turn those
 * exceptions into returned text.
 */
#include "GltfReadBack.hpp"

#include <cmath>
#include <cstring>
#include <set>

namespace rigport::fuzz {
namespace {

using nlohmann::json;

// Reads four bytes low first, whatever the host's byte order: 01 02 00 00 gives 0x0201, or 513.
// The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended into the upper
// bits. The caller must have checked that at + 3 lies inside bytes.
std::uint32_t Word(std::string_view bytes, std::size_t at) {
  std::uint32_t w = 0;
  for (int k = 3; k >= 0; --k) w = (w << 8) | static_cast<unsigned char>(bytes[at + k]);
  return w;
}

// Bytes per component for the glTF component type codes. The 0 for an unknown code is a marker
// that Locate turns into an error.
std::size_t ComponentBytes(int type) {
  switch (type) {
    case 5120:
    case 5121:
      return 1;
    case 5122:
    case 5123:
      return 2;
    case 5125:
    case 5126:
      return 4;
    default:
      return 0;
  }
}

// Numbers per element for the accepted glTF accessor types. MAT2 and MAT3 are not among them, so
// they give 0 and Locate refuses such an accessor.
std::size_t Components(const std::string& type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4") return 4;
  if (type == "MAT4") return 16;
  return 0;
}

// Where an accessor's elements lie. data points into the BIN bytes of the GlbFile without owning
// them, so a span must not outlive that file; it stays null when Locate returns an error.
struct AccessorSpan {
  const char* data = nullptr;
  std::size_t count = 0;
  std::size_t components = 0;
  std::size_t componentBytes = 0;
  std::size_t stride = 0;
  int componentType = 0;
};

// Resolves accessor, view and buffer in turn and fills span, returning an empty string on success.
// A missing key or a value of the wrong JSON type throws instead, so the caller needs a handler
// for json::exception.
std::string Locate(const GlbFile& glb, std::size_t index, AccessorSpan& span) {
  const json& accessors = glb.json.at("accessors");
  if (index >= accessors.size()) return "accessor " + std::to_string(index) + " does not exist";
  const json& a = accessors[index];
  const std::string name = "accessor " + std::to_string(index);
  span.componentType = a.at("componentType").get<int>();
  span.componentBytes = ComponentBytes(span.componentType);
  span.components = Components(a.at("type").get<std::string>());
  span.count = a.at("count").get<std::size_t>();
  // Must come before the alignment test below, which divides by componentBytes.
  if (span.componentBytes == 0 || span.components == 0) return name + ": unknown type";
  // Keeps count - 1 from wrapping in the size computation further down.
  if (span.count == 0) return name + ": count 0";
  const std::size_t viewIndex = a.at("bufferView").get<std::size_t>();
  const json& views = glb.json.at("bufferViews");
  if (viewIndex >= views.size()) return name + ": its view does not exist";
  const json& view = views[viewIndex];
  const std::size_t viewOffset = view.value("byteOffset", std::size_t{0});
  const std::size_t viewLength = view.at("byteLength").get<std::size_t>();
  // The BIN chunk holds buffer 0, and glb.bin is the one source of bytes here, so a view of
  // another buffer could not be resolved.
  if (view.at("buffer").get<std::size_t>() != 0) return name + ": a buffer other than 0";
  const std::size_t bufferLength = glb.json.at("buffers").at(0).at("byteLength").get<std::size_t>();
  if (bufferLength > glb.bin.size()) return "buffer 0 is longer than the BIN chunk";
  // The first half guarantees that bufferLength - viewOffset does not wrap in the second. Adding
  // offset and length instead could overflow and let a huge view pass.
  if (viewOffset > bufferLength || viewLength > bufferLength - viewOffset) {
    return name + ": its view passes the end of the buffer";
  }
  const std::size_t offset = a.value("byteOffset", std::size_t{0});
  const std::size_t element = span.components * span.componentBytes;
  // Without a byteStride the elements are tightly packed: a float VEC3 steps by 3 * 4 = 12 bytes.
  span.stride = view.value("byteStride", element);
  // Both the offset in the view and the offset in the buffer must be multiples of the component
  // size. With floats, view offset 2 and accessor offset 2 add up to an aligned 4, yet fail on the
  // first test.
  if (offset % span.componentBytes != 0 || (viewOffset + offset) % span.componentBytes != 0) {
    return name + ": misaligned";
  }
  if (span.stride < element) return name + ": stride below the element size";
  // The last element needs its own bytes but no full stride. Offset 12, stride 24, count 3 and
  // element size 12 need 12 + 48 + 12 = 72 bytes.
  const std::size_t needed = offset + span.stride * (span.count - 1) + element;
  if (needed > viewLength || needed < offset) return name + ": passes the end of its view";
  span.data = glb.bin.data() + viewOffset + offset;
  return {};
}

template <typename T>
T Load(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Refuses non-finite values, then recomputes the minimum and maximum per component. A missing
// bound is skipped here, so callers that require min and max test for them first.
std::string CheckFloatsAgainstBounds(const json& accessor, const std::vector<float>& values,
                                     std::size_t components, const std::string& name) {
  for (float v : values) {
    if (!std::isfinite(v)) return name + ": holds a NaN or an infinity";
  }
  for (const char* key : {"min", "max"}) {
    if (!accessor.contains(key)) continue;
    const json& bound = accessor[key];
    if (bound.size() != components) return name + ": " + key + " of the wrong length";
    for (std::size_t c = 0; c < components; ++c) {
      float actual = values[c];
      for (std::size_t i = c; i < values.size(); i += components) {
        // The second letter tells "min" from "max".
        actual = key[1] == 'i' ? std::min(actual, values[i]) : std::max(actual, values[i]);
      }
      // An exact comparison, with the float widened to double. A stored 0.1f therefore does not
      // match a JSON bound of 0.1; the bound must carry enough digits to give the widened value,
      // about 0.10000000149.
      if (bound[c].get<double>() != static_cast<double>(actual)) {
        return name + ": " + key + " is not the values' own";
      }
    }
  }
  return {};
}

// Squares and sums in double, so that large floats do not overflow and the tight unit-length
// tolerances of the callers are not lost to float rounding.
double Length(const float* v, std::size_t n) {
  double sum = 0;
  for (std::size_t k = 0; k < n; ++k) sum += static_cast<double>(v[k]) * v[k];
  return std::sqrt(sum);
}

// The node tree: children valid, one parent at most, no loop.
std::string CheckNodes(const json& gltf) {
  const json& nodes = gltf.at("nodes");
  // -1 marks a node without a parent, which ends the upward walk below.
  std::vector<int> parent(nodes.size(), -1);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].contains("children")) continue;
    for (const json& c : nodes[i]["children"]) {
      const std::size_t child = c.get<std::size_t>();
      if (child >= nodes.size())
        return "node " + std::to_string(i) + ": a child that does not exist";
      // A child listed twice by the same node fails here too, since its first mention has already
      // set the entry.
      if (parent[child] != -1) return "node " + std::to_string(child) + " has two parents";
      parent[child] = static_cast<int>(i);
    }
    if (nodes[i].contains("rotation")) {
      const std::vector<float> q = nodes[i]["rotation"].get<std::vector<float>>();
      if (q.size() != 4 || std::fabs(Length(q.data(), 4) - 1) > 1e-6) {
        return "node " + std::to_string(i) + ": rotation not a unit quaternion";
      }
    }
  }
  // Walks from each node up to its root. Without a loop a walk visits at most nodes.size() nodes;
  // two nodes that are each other's parent reach a third step and fail. The node named in the
  // message may just hang below the loop.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::size_t steps = 0;
    for (int n = static_cast<int>(i); n != -1; n = parent[static_cast<std::size_t>(n)]) {
      if (++steps > nodes.size()) return "node " + std::to_string(i) + " is in a loop";
    }
  }
  return {};
}

// POSITION is read first because its length sets the vertex count that the other attributes, the
// joint and weight arrays and the indices are measured against. jointCount is 0 for a file without
// a skin.
std::string CheckPrimitive(const GlbFile& glb, const json& primitive, std::size_t jointCount,
                           const std::string& name) {
  const json& attributes = primitive.at("attributes");
  std::vector<float> positions;
  if (std::string e = ReadFloats(glb, attributes.at("POSITION").get<std::size_t>(), positions);
      !e.empty()) {
    return name + " POSITION: " + e;
  }
  const json& accessors = glb.json.at("accessors");
  const json& positionAccessor = accessors.at(attributes.at("POSITION").get<std::size_t>());
  // Tested apart because CheckFloatsAgainstBounds, which compares the bounds in the loop below,
  // accepts their absence.
  if (!positionAccessor.contains("min") || !positionAccessor.contains("max")) {
    return name + ": POSITION without min and max";
  }
  const std::size_t vertices = positions.size() / 3;
  for (auto it = attributes.begin(); it != attributes.end(); ++it) {
    const std::size_t index = it.value().get<std::size_t>();
    if (index >= accessors.size()) return name + " " + it.key() + ": no such accessor";
    if (accessors[index].at("count").get<std::size_t>() != vertices) {
      return name + " " + it.key() + ": not one element a vertex";
    }
    // Integer attributes such as joint numbers skip this step, so their bounds are not compared.
    if (accessors[index].at("componentType").get<int>() == 5126) {
      std::vector<float> values;
      if (std::string e = ReadFloats(glb, index, values); !e.empty()) return name + " " + e;
      if (std::string e = CheckFloatsAgainstBounds(accessors[index], values,
                                                   Components(accessors[index].at("type")),
                                                   name + " " + it.key());
          !e.empty()) {
        return e;
      }
    }
  }
  std::vector<float> normals;
  if (attributes.contains("NORMAL")) {
    if (std::string e = ReadFloats(glb, attributes["NORMAL"].get<std::size_t>(), normals);
        !e.empty()) {
      return name + " NORMAL: " + e;
    }
    for (std::size_t v = 0; v < vertices; ++v) {
      // The export keeps a normal within 0.1 % of unit length as written (the
      // validator allows 0.674 %).
      if (!(std::fabs(Length(&normals[3 * v], 3) - 1) <= 1.0001e-3)) {
        return name + ": normal " + std::to_string(v) + " is not of unit length";
      }
    }
  }
  // JOINTS_n and WEIGHTS_n in pairs; per vertex the validator's sum: in
  // float, component by component across the sets.
  std::size_t sets = 0;
  while (attributes.contains("JOINTS_" + std::to_string(sets))) ++sets;
  if (attributes.contains("WEIGHTS_" + std::to_string(sets)) ||
      (sets > 0 && !attributes.contains("WEIGHTS_" + std::to_string(sets - 1)))) {
    return name + ": JOINTS and WEIGHTS do not pair";
  }
  std::vector<std::vector<std::uint32_t>> joints(sets);
  std::vector<std::vector<float>> weights(sets);
  for (std::size_t s = 0; s < sets; ++s) {
    const std::string n = std::to_string(s);
    if (std::string e = ReadIntegers(glb, attributes["JOINTS_" + n].get<std::size_t>(), joints[s]);
        !e.empty()) {
      return name + " JOINTS_" + n + ": " + e;
    }
    if (std::string e = ReadFloats(glb, attributes["WEIGHTS_" + n].get<std::size_t>(), weights[s]);
        !e.empty()) {
      return name + " WEIGHTS_" + n + ": " + e;
    }
    // The loop below indexes both arrays with 4 * v + c, which stays in range because of this
    // test.
    if (joints[s].size() != 4 * vertices || weights[s].size() != 4 * vertices) {
      return name + ": JOINTS_" + n + " or WEIGHTS_" + n + " not VEC4";
    }
  }
  for (std::size_t v = 0; v < vertices && sets > 0; ++v) {
    float sum = 0;
    double allowed = 0;
    // Collects the joints of one vertex across all its sets, so the same joint in JOINTS_0 and
    // JOINTS_1 counts as a repeat.
    std::set<std::uint32_t> used;
    for (std::size_t c = 0; c < 4; ++c) {
      for (std::size_t s = 0; s < sets; ++s) {
        const std::uint32_t joint = joints[s][4 * v + c];
        const float weight = weights[s][4 * v + c];
        // Comes before the zero-weight case, so even an unused slot must name an existing joint.
        // Without a skin every joint number fails.
        if (joint >= jointCount) return name + ": vertex " + std::to_string(v) + " names no joint";
        if (weight < 0) return name + ": vertex " + std::to_string(v) + " has a negative weight";
        // An unused slot must be joint 0 with weight 0. Skipping it keeps several such slots from
        // counting as a joint named twice, and keeps it from widening the tolerance.
        if (weight == 0) {
          if (joint != 0)
            return name + ": vertex " + std::to_string(v) + " names a joint with weight 0";
          continue;
        }
        if (!used.insert(joint).second) {
          return name + ": vertex " + std::to_string(v) + " names a joint twice";
        }
        sum += weight;
        // The tolerance grows with the number of weights in use: four of them allow the sum to be
        // off by 8e-7.
        allowed += 2e-7;
      }
    }
    // Negating the <= makes a NaN sum fail as well. A vertex whose weights are all 0 has a sum of
    // 0 and a tolerance of 0, so it fails too.
    if (!(std::fabs(static_cast<double>(sum) - 1) <= allowed)) {
      return name + ": the weights of vertex " + std::to_string(v) + " sum to " +
             std::to_string(sum);
    }
  }
  if (primitive.contains("indices")) {
    std::vector<std::uint32_t> indices;
    if (std::string e = ReadIntegers(glb, primitive["indices"].get<std::size_t>(), indices);
        !e.empty()) {
      return name + " indices: " + e;
    }
    if (indices.size() % 3 != 0) return name + ": indices not whole triangles";
    const int type = accessors.at(primitive["indices"].get<std::size_t>()).at("componentType");
    // The highest value of the index type is reserved as primitive restart. With 300 vertices and
    // one-byte indices, 255 passes the vertex count test but is refused here.
    const std::uint32_t restart = type == 5121 ? 0xFF : type == 5123 ? 0xFFFF : 0xFFFFFFFF;
    for (std::uint32_t i : indices) {
      if (i >= vertices) return name + ": an index at or beyond the vertex count";
      if (i == restart) return name + ": the primitive restart value as an index";
    }
  }
  return {};
}

// Checks each channel together with the sampler it names. A sampler that no channel uses is not
// read here, though its accessors have been through Locate in CheckAll.
std::string CheckAnimations(const GlbFile& glb) {
  const json& gltf = glb.json;
  if (!gltf.contains("animations")) return {};
  const std::size_t nodeCount = gltf.at("nodes").size();
  const json& accessors = gltf.at("accessors");
  for (std::size_t a = 0; a < gltf["animations"].size(); ++a) {
    const json& animation = gltf["animations"][a];
    const std::string name = "animation " + std::to_string(a);
    const json& samplers = animation.at("samplers");
    // Made anew for each animation, so two animations may drive the same node and path, but two
    // channels of one animation may not.
    std::set<std::pair<std::size_t, std::string>> targets;
    for (const json& channel : animation.at("channels")) {
      const std::size_t node = channel.at("target").at("node").get<std::size_t>();
      const std::string path = channel.at("target").at("path").get<std::string>();
      if (node >= nodeCount) return name + ": a channel of no node";
      if (!targets.insert({node, path}).second) return name + ": two channels of one target";
      // A sampler number out of range throws, and CheckGlbStructure reports it as a JSON error.
      const json& sampler = samplers.at(channel.at("sampler").get<std::size_t>());
      std::vector<float> input, output;
      if (std::string e = ReadFloats(glb, sampler.at("input").get<std::size_t>(), input);
          !e.empty()) {
        return name + " input: " + e;
      }
      if (std::string e = ReadFloats(glb, sampler.at("output").get<std::size_t>(), output);
          !e.empty()) {
        return name + " output: " + e;
      }
      const json& inputAccessor = accessors.at(sampler["input"].get<std::size_t>());
      if (!inputAccessor.contains("min") || !inputAccessor.contains("max")) {
        return name + ": an input without min and max";
      }
      if (std::string e = CheckFloatsAgainstBounds(inputAccessor, input, 1, name + " input");
          !e.empty()) {
        return e;
      }
      for (std::size_t i = 1; i < input.size(); ++i) {
        // Times must rise strictly: 0, 0.5, 0.5 fails. A single key passes, since there is no pair
        // to compare.
        if (!(input[i] > input[i - 1])) return name + ": times not increasing";
      }
      if (std::string e =
              CheckFloatsAgainstBounds(accessors.at(sampler["output"].get<std::size_t>()), output,
                                       path == "rotation" ? 4 : 3, name + " output");
          !e.empty()) {
        return e;
      }
      // One value per key is expected, so 30 rotation keys need 120 floats. Cubic spline output,
      // with three elements per key, would fail.
      const std::size_t width = path == "rotation" ? 4 : 3;
      if (output.size() != width * input.size()) return name + ": output count is not the input's";
      if (path == "rotation") {
        for (std::size_t k = 0; k < input.size(); ++k) {
          // A NaN would slip through this comparison, but CheckFloatsAgainstBounds has already
          // refused it. The size test above keeps 4 * k in range.
          if (std::fabs(Length(&output[4 * k], 4) - 1) > 1e-6) {
            return name + ": a rotation key not of unit length";
          }
        }
      }
    }
  }
  return {};
}

// The order matters in places: nodes are checked before the scene and joint lists that refer to
// them, and the skin before the meshes, whose vertices need its joint count. A required key that
// is missing throws, so call it inside a handler.
std::string CheckAll(const GlbFile& glb) {
  const json& gltf = glb.json;
  if (gltf.at("asset").at("version").get<std::string>() != "2.0") return "asset version not 2.0";
  const bool hasBuffer = gltf.contains("buffers");
  if (hasBuffer) {
    if (gltf["buffers"].size() != 1) return "more than one buffer";
    const std::size_t length = gltf["buffers"][0].at("byteLength").get<std::size_t>();
    // The BIN chunk is padded to 4 bytes while the buffer states its real length. A buffer of 10
    // bytes in a chunk of 12 passes; a surplus of 4 or more is not padding.
    if (length > glb.bin.size() || glb.bin.size() - length > 3) {
      return "buffer 0's length does not fit the BIN chunk";
    }
    if (gltf["buffers"][0].contains("uri")) return "a .glb buffer with a URI";
  } else if (!glb.bin.empty()) {
    return "a BIN chunk without a buffer";
  }
  if (gltf.contains("accessors")) {
    // Covers accessors that nothing refers to as well; the later checks visit just those in use.
    for (std::size_t i = 0; i < gltf["accessors"].size(); ++i) {
      AccessorSpan span;
      if (std::string e = Locate(glb, i, span); !e.empty()) return e;
    }
  }
  if (std::string e = CheckNodes(gltf); !e.empty()) return e;
  const json& nodes = gltf.at("nodes");
  // A file without a "scene" key is checked by its scene 0.
  for (const json& n : gltf.at("scenes").at(gltf.value("scene", 0)).at("nodes")) {
    if (n.get<std::size_t>() >= nodes.size()) return "a scene node that does not exist";
  }
  std::size_t jointCount = 0;
  if (gltf.contains("skins")) {
    const json& skin = gltf["skins"].at(0);
    jointCount = skin.at("joints").size();
    for (const json& j : skin["joints"]) {
      if (j.get<std::size_t>() >= nodes.size()) return "a joint that is no node";
    }
    std::vector<float> ibm;
    if (std::string e = ReadFloats(glb, skin.at("inverseBindMatrices").get<std::size_t>(), ibm);
        !e.empty()) {
      return "inverse bind matrices: " + e;
    }
    if (ibm.size() != 16 * jointCount) return "not one inverse bind matrix a joint";
    for (std::size_t j = 0; j < jointCount; ++j) {
      const float* m = &ibm[16 * j];
      // glTF stores matrices column by column, so entries 3, 7, 11 and 15 form the bottom row,
      // which must be 0 0 0 1 for an affine transform.
      if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1) {
        return "inverse bind matrix " + std::to_string(j) + ": last row not 0 0 0 1";
      }
      for (int k = 0; k < 16; ++k) {
        if (!std::isfinite(m[k])) return "inverse bind matrix " + std::to_string(j) + ": NaN";
      }
    }
  }
  if (gltf.contains("meshes")) {
    for (std::size_t m = 0; m < gltf["meshes"].size(); ++m) {
      const json& primitives = gltf["meshes"][m].at("primitives");
      if (primitives.empty()) return "a mesh without primitives";
      for (std::size_t p = 0; p < primitives.size(); ++p) {
        const json& primitive = primitives[p];
        // A missing materials array counts as empty, so any material index then fails.
        if (primitive.contains("material") && primitive["material"].get<std::size_t>() >=
                                                  gltf.value("materials", json::array()).size()) {
          return "a primitive's material does not exist";
        }
        // The number restarts in each mesh, so primitives of two meshes can have the same name in
        // a message.
        if (std::string e =
                CheckPrimitive(glb, primitive, jointCount, "primitive " + std::to_string(p));
            !e.empty()) {
          return e;
        }
      }
    }
  }
  if (gltf.contains("images")) {
    for (const json& image : gltf["images"]) {
      const std::string type = image.at("mimeType").get<std::string>();
      if (type != "image/png" && type != "image/jpeg") return "an image of another type";
      // Images must be embedded: one that has a URI and no bufferView throws at this lookup.
      if (image.at("bufferView").get<std::size_t>() >= gltf.at("bufferViews").size()) {
        return "an image's view does not exist";
      }
    }
  }
  return CheckAnimations(glb);
}

}  // namespace

// Expects a 12-byte header, a JSON chunk and at most one BIN chunk, each chunk led by 4 bytes of
// length and 4 of type. glb is complete only when the result is empty; an error can leave it
// partly filled.
std::string ParseGlb(std::string_view bytes, GlbFile& glb) {
  // 12 bytes of header and 8 of chunk header, which covers the fixed-offset reads below, the last
  // of them at 16.
  if (bytes.size() < 20) return "shorter than a header and a chunk header";
  if (Word(bytes, 0) != 0x46546C67) return "no glTF magic";
  if (Word(bytes, 4) != 2) return "not version 2";
  if (Word(bytes, 8) != bytes.size()) return "the header's length is not the file's";
  const std::size_t jsonLength = Word(bytes, 12);
  if (Word(bytes, 16) != 0x4E4F534A) return "the first chunk is not JSON";
  if (jsonLength % 4 != 0) return "the JSON chunk is not 4-byte aligned";
  // The subtraction cannot wrap, since at least 20 bytes are known to be there.
  if (jsonLength > bytes.size() - 20) return "the JSON chunk passes the end";
  const std::string_view text = bytes.substr(20, jsonLength);
  std::size_t at = 20 + jsonLength;
  // Clears what an earlier parse may have left, for a file that ends after its JSON chunk.
  glb.bin = {};
  if (at < bytes.size()) {
    if (bytes.size() - at < 8) return "a cut chunk header";
    const std::size_t binLength = Word(bytes, at);
    if (Word(bytes, at + 4) != 0x004E4942) return "the second chunk is not BIN";
    if (binLength % 4 != 0) return "the BIN chunk is not 4-byte aligned";
    // The chunk must reach exactly to the end, so a third chunk is refused. In a file of 200 bytes
    // with at = 120 the length has to be 72.
    if (binLength != bytes.size() - at - 8) return "the BIN chunk does not end the file";
    glb.bin = bytes.substr(at + 8, binLength);
  }
  // The false turns off exceptions, so malformed text gives a discarded value, which the next test
  // catches.
  glb.json = json::parse(text.begin(), text.end(), nullptr, false);
  if (glb.json.is_discarded() || !glb.json.is_object()) return "the JSON chunk is no JSON object";
  return {};
}

// Copies an accessor's floats into values without the stride gaps, element after element. Catches
// JSON exceptions itself, so it can be called without a handler. When Locate or the type test
// fails, values is left as it was.
std::string ReadFloats(const GlbFile& glb, std::size_t index, std::vector<float>& values) {
  try {
    AccessorSpan span;
    if (std::string e = Locate(glb, index, span); !e.empty()) return e;
    if (span.componentType != 5126) return "not float";
    values.resize(span.count * span.components);
    for (std::size_t i = 0; i < span.count; ++i) {
      for (std::size_t c = 0; c < span.components; ++c) {
        // With a VEC3 and a stride of 24, component 2 of element 1 is read from byte 24 + 8 = 32
        // and lands in values[5].
        values[i * span.components + c] = Load<float>(span.data + i * span.stride + 4 * c);
      }
    }
    return {};
  } catch (const json::exception& e) {
    return std::string("JSON: ") + e.what();
  }
}

// The integer counterpart of ReadFloats: one-, two- and four-byte values are widened to 32 bits,
// so callers need not know the stored width. Signed types and floats are refused.
std::string ReadIntegers(const GlbFile& glb, std::size_t index,
                         std::vector<std::uint32_t>& values) {
  try {
    AccessorSpan span;
    if (std::string e = Locate(glb, index, span); !e.empty()) return e;
    if (span.componentType != 5121 && span.componentType != 5123 && span.componentType != 5125) {
      return "not an unsigned integer type";
    }
    values.resize(span.count * span.components);
    for (std::size_t i = 0; i < span.count; ++i) {
      for (std::size_t c = 0; c < span.components; ++c) {
        const char* p = span.data + i * span.stride + span.componentBytes * c;
        values[i * span.components + c] = span.componentBytes == 1   ? Load<std::uint8_t>(p)
                                          : span.componentBytes == 2 ? Load<std::uint16_t>(p)
                                                                     : Load<std::uint32_t>(p);
      }
    }
    return {};
  } catch (const json::exception& e) {
    return std::string("JSON: ") + e.what();
  }
}

// The handler covers CheckAll, whose lookups throw on missing keys; ParseGlb reports bad JSON
// through its return value.
std::string CheckGlbStructure(std::string_view bytes) {
  GlbFile glb;
  if (std::string e = ParseGlb(bytes, glb); !e.empty()) return e;
  try {
    return CheckAll(glb);
  } catch (const json::exception& e) {
    return std::string("JSON: ") + e.what();
  }
}

}  // namespace rigport::fuzz
