#include "kit/gltf/GltfWrite.hpp"

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace rigport {
namespace {

using Json = nlohmann::ordered_json;

enum ComponentType : int {
  kUnsignedByte = 5121,
  kUnsignedShort = 5123,
  kUnsignedInt = 5125,
  kFloat = 5126,
};
enum Target : int { kNoTarget = 0, kArrayBuffer = 34962, kElementArrayBuffer = 34963 };

Json Floats(const float* values, std::size_t count) {
  Json array = Json::array();
  for (std::size_t i = 0; i < count; ++i) array.push_back(static_cast<double>(values[i]));
  return array;
}

// The binary buffer and the views and accessors into it. Views point at the
// scene's own tables (or at tables kept here) and are copied once, into the
// output, when its size is known.
class Buffer {
 public:
  std::uint32_t AddView(const void* data, std::size_t bytes, Target target) {
    size_ = (size_ + 3) & ~std::size_t{3};
    Json view = {{"buffer", 0}, {"byteOffset", size_}, {"byteLength", bytes}};
    if (target != kNoTarget) view["target"] = target;
    pieces_.push_back({static_cast<const char*>(data), bytes, size_});
    size_ += bytes;
    views_.push_back(std::move(view));
    return static_cast<std::uint32_t>(views_.size() - 1);
  }

  std::uint32_t AddAccessor(std::uint32_t view, std::size_t byteOffset, ComponentType component,
                            std::size_t count, const char* type, Json min = nullptr,
                            Json max = nullptr) {
    Json accessor = {{"bufferView", view}};
    if (byteOffset != 0) accessor["byteOffset"] = byteOffset;
    accessor["componentType"] = component;
    accessor["count"] = count;
    accessor["type"] = type;
    if (!min.is_null()) accessor["min"] = std::move(min);
    if (!max.is_null()) accessor["max"] = std::move(max);
    accessors_.push_back(std::move(accessor));
    return static_cast<std::uint32_t>(accessors_.size() - 1);
  }

  // A view and one accessor over all of it.
  std::uint32_t Add(const void* data, std::size_t count, ComponentType component,
                    std::size_t componentBytes, std::size_t components, const char* type,
                    Target target, Json min = nullptr, Json max = nullptr) {
    const std::uint32_t view = AddView(data, count * components * componentBytes, target);
    return AddAccessor(view, 0, component, count, type, std::move(min), std::move(max));
  }

  // A table made for the file alone, kept until the bytes are copied out.
  template <typename T>
  const T* Keep(std::vector<T>&& table) {
    auto kept = std::make_shared<const std::vector<T>>(std::move(table));
    const T* data = kept->data();
    kept_.push_back(std::move(kept));
    return data;
  }

  // The buffer's length, padded to 4 bytes.
  std::size_t Size() const { return (size_ + 3) & ~std::size_t{3}; }
  // Copies the buffer to out, which has Size() bytes.
  void CopyTo(char* out) const {
    std::size_t at = 0;
    for (const Piece& piece : pieces_) {
      std::memset(out + at, 0, piece.offset - at);
      if (piece.size > 0) std::memcpy(out + piece.offset, piece.data, piece.size);
      at = piece.offset + piece.size;
    }
    std::memset(out + at, 0, Size() - at);
  }
  Json& Views() { return views_; }
  Json& Accessors() { return accessors_; }

 private:
  struct Piece {
    const char* data;
    std::size_t size;
    std::size_t offset;
  };
  std::vector<Piece> pieces_;
  std::size_t size_ = 0;
  std::vector<std::shared_ptr<const void>> kept_;
  Json views_ = Json::array();
  Json accessors_ = Json::array();
};

// The axis root's matrix, column-major: SMD x stays x, SMD z (up) becomes y,
// SMD y becomes -z. A rotation by -90 degrees about x, exact in every entry.
constexpr float kZUpToYUp[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};

void AddPrimitives(const GltfScene& scene, Buffer& buffer, Json& mesh) {
  const bool smallJoints = scene.nodes.size() <= 256;
  for (const GltfPrimitive& p : scene.primitives) {
    Json attributes;
    attributes["POSITION"] = buffer.Add(p.positions.data(), p.vertexCount, kFloat, 4, 3, "VEC3",
                                        kArrayBuffer, Floats(p.min, 3), Floats(p.max, 3));
    attributes["NORMAL"] =
        buffer.Add(p.normals.data(), p.vertexCount, kFloat, 4, 3, "VEC3", kArrayBuffer);
    attributes["TEXCOORD_0"] =
        buffer.Add(p.texcoords.data(), p.vertexCount, kFloat, 4, 2, "VEC2", kArrayBuffer);
    const std::size_t sets = p.weightSets;
    const std::size_t vertices = p.vertexCount;
    for (std::size_t s = 0; s < sets; ++s) {
      // Set s of every vertex, from the tables that hold all sets of a vertex together.
      std::vector<std::uint16_t> joints(4 * vertices);
      std::vector<float> weights(4 * vertices);
      for (std::size_t v = 0; v < vertices; ++v) {
        for (std::size_t c = 0; c < 4; ++c) {
          joints[4 * v + c] = p.joints[4 * (v * sets + s) + c];
          weights[4 * v + c] = p.weights[4 * (v * sets + s) + c];
        }
      }
      const std::string n = std::to_string(s);
      if (smallJoints) {
        const std::uint8_t* bytes =
            buffer.Keep(std::vector<std::uint8_t>(joints.begin(), joints.end()));
        attributes["JOINTS_" + n] =
            buffer.Add(bytes, vertices, kUnsignedByte, 1, 4, "VEC4", kArrayBuffer);
      } else {
        attributes["JOINTS_" + n] = buffer.Add(buffer.Keep(std::move(joints)), vertices,
                                               kUnsignedShort, 2, 4, "VEC4", kArrayBuffer);
      }
      attributes["WEIGHTS_" + n] =
          buffer.Add(buffer.Keep(std::move(weights)), vertices, kFloat, 4, 4, "VEC4", kArrayBuffer);
    }
    std::uint32_t indices;
    if (p.vertexCount <= 65535) {
      // 65535 itself is the primitive restart value, which a vertex count
      // of 65535 never reaches as an index.
      const std::uint16_t* narrow =
          buffer.Keep(std::vector<std::uint16_t>(p.indices.begin(), p.indices.end()));
      indices =
          buffer.Add(narrow, p.indices.size(), kUnsignedShort, 2, 1, "SCALAR", kElementArrayBuffer);
    } else {
      indices = buffer.Add(p.indices.data(), p.indices.size(), kUnsignedInt, 4, 1, "SCALAR",
                           kElementArrayBuffer);
    }
    mesh["primitives"].push_back(
        {{"attributes", std::move(attributes)}, {"indices", indices}, {"material", p.material}});
  }
}

void AddAnimations(const GltfScene& scene, Buffer& buffer, Json& animations) {
  const std::size_t nodes = scene.nodes.size();
  for (const GltfAnimation& a : scene.animations) {
    const std::uint32_t input =
        buffer.Add(a.times.data(), a.frames, kFloat, 4, 1, "SCALAR", kNoTarget,
                   Json::array({static_cast<double>(a.times.front())}),
                   Json::array({static_cast<double>(a.times.back())}));
    const std::uint32_t translations =
        buffer.AddView(a.translations.data(), a.translations.size() * 4, kNoTarget);
    const std::uint32_t rotations =
        buffer.AddView(a.rotations.data(), a.rotations.size() * 4, kNoTarget);
    Json channels = Json::array();
    Json samplers = Json::array();
    for (std::size_t n = 0; n < nodes; ++n) {
      const std::uint32_t t =
          buffer.AddAccessor(translations, n * a.frames * 12, kFloat, a.frames, "VEC3");
      const std::uint32_t r =
          buffer.AddAccessor(rotations, n * a.frames * 16, kFloat, a.frames, "VEC4");
      channels.push_back(
          {{"sampler", samplers.size()}, {"target", {{"node", n}, {"path", "translation"}}}});
      samplers.push_back({{"input", input}, {"interpolation", "LINEAR"}, {"output", t}});
      channels.push_back(
          {{"sampler", samplers.size()}, {"target", {{"node", n}, {"path", "rotation"}}}});
      samplers.push_back({{"input", input}, {"interpolation", "LINEAR"}, {"output", r}});
    }
    animations.push_back(
        {{"name", a.name}, {"channels", std::move(channels)}, {"samplers", std::move(samplers)}});
  }
}

// Everything but the buffer's URI and the images' sources.
Json SceneJson(const GltfScene& scene, const std::string& generator, Buffer& buffer, Json& images) {
  Json gltf;
  gltf["asset"] = {{"version", "2.0"}, {"generator", generator}};
  const std::size_t count = scene.nodes.size();
  const std::size_t axisRoot = count;
  const std::size_t meshNode = count + 1;
  const bool hasMesh = !scene.primitives.empty();
  gltf["scene"] = 0;
  Json sceneNodes = Json::array({axisRoot});
  if (hasMesh) sceneNodes.push_back(meshNode);
  gltf["scenes"] = Json::array({{{"name", scene.name}, {"nodes", std::move(sceneNodes)}}});

  std::vector<Json> children(count + 1, Json::array());
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t parent = scene.nodes[i].parent;
    children[parent < 0 ? axisRoot : static_cast<std::size_t>(parent)].push_back(i);
  }
  Json nodes = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    const GltfNode& n = scene.nodes[i];
    Json node = {{"name", n.name},
                 {"translation", Floats(n.translation, 3)},
                 {"rotation", Floats(n.rotation, 4)}};
    if (!children[i].empty()) node["children"] = std::move(children[i]);
    // The SMD's own angles, which the quaternion cannot give back bit for bit.
    node["extras"] = {{"smdRotation", Floats(n.angles, 3)}};
    nodes.push_back(std::move(node));
  }
  nodes.push_back({{"name", scene.name + " (Z up to Y up)"},
                   {"matrix", Floats(kZUpToYUp, 16)},
                   {"children", std::move(children[axisRoot])}});
  if (hasMesh) nodes.push_back({{"name", scene.name + " (mesh)"}, {"mesh", 0}, {"skin", 0}});
  gltf["nodes"] = std::move(nodes);

  if (hasMesh) {
    Json mesh = {{"name", scene.name}, {"primitives", Json::array()}};
    AddPrimitives(scene, buffer, mesh);
    gltf["meshes"] = Json::array({std::move(mesh)});
    Json joints = Json::array();
    for (std::size_t i = 0; i < count; ++i) joints.push_back(i);
    const std::uint32_t ibm =
        buffer.Add(scene.inverseBindMatrices.data(), count, kFloat, 4, 16, "MAT4", kNoTarget);
    gltf["skins"] = Json::array({{{"name", scene.name},
                                  {"inverseBindMatrices", ibm},
                                  {"joints", std::move(joints)},
                                  {"skeleton", axisRoot}}});
  }

  if (!scene.materials.empty()) {
    Json materials = Json::array();
    for (const GltfMaterial& m : scene.materials) {
      Json pbr;
      if (m.image >= 0) pbr["baseColorTexture"] = {{"index", m.image}};
      // SMD materials are plain textures: not metal, fully rough.
      pbr["metallicFactor"] = 0;
      pbr["roughnessFactor"] = 1;
      materials.push_back({{"name", m.name}, {"pbrMetallicRoughness", std::move(pbr)}});
    }
    gltf["materials"] = std::move(materials);
  }
  if (!scene.images.empty()) {
    Json textures = Json::array();
    for (std::size_t i = 0; i < scene.images.size(); ++i) {
      textures.push_back({{"source", i}});
      images.push_back({{"name", scene.images[i].name}});
    }
    gltf["textures"] = std::move(textures);
  }
  if (!scene.animations.empty()) {
    Json animations = Json::array();
    AddAnimations(scene, buffer, animations);
    gltf["animations"] = std::move(animations);
  }
  return gltf;
}

void Finish(Json& gltf, Buffer& buffer, Json& images, Json bufferEntry) {
  if (!images.empty()) gltf["images"] = std::move(images);
  if (buffer.Size() > 0) {
    bufferEntry["byteLength"] = buffer.Size();
    gltf["buffers"] = Json::array({std::move(bufferEntry)});
    gltf["bufferViews"] = std::move(buffer.Views());
    gltf["accessors"] = std::move(buffer.Accessors());
  }
}

void AppendWord(std::string& out, std::uint32_t word) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((word >> (8 * k)) & 0xFF));
}

}  // namespace

std::string WriteGlb(const GltfScene& scene, const std::string& generator) {
  Buffer buffer;
  Json images = Json::array();
  Json gltf = SceneJson(scene, generator, buffer, images);
  for (std::size_t i = 0; i < scene.images.size(); ++i) {
    const GltfImage& image = scene.images[i];
    images[i]["mimeType"] = image.mimeType;
    images[i]["bufferView"] = buffer.AddView(image.bytes.data(), image.bytes.size(), kNoTarget);
  }
  Finish(gltf, buffer, images, Json::object());
  std::string json = gltf.dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict);
  while (json.size() % 4 != 0) json.push_back(' ');
  const std::size_t bin = buffer.Size();
  const std::size_t total = 12 + 8 + json.size() + (bin == 0 ? 0 : 8 + bin);
  if (total > UINT32_MAX) throw std::length_error("more than 4 GiB");
  std::string out;
  out.reserve(total);
  AppendWord(out, 0x46546C67);  // "glTF"
  AppendWord(out, 2);
  AppendWord(out, static_cast<std::uint32_t>(total));
  AppendWord(out, static_cast<std::uint32_t>(json.size()));
  AppendWord(out, 0x4E4F534A);  // "JSON"
  out += json;
  if (bin != 0) {
    AppendWord(out, static_cast<std::uint32_t>(bin));
    AppendWord(out, 0x004E4942);  // "BIN\0"
    const std::size_t at = out.size();
    out.resize(total);
    buffer.CopyTo(out.data() + at);
  }
  return out;
}

GltfText WriteGltf(const GltfScene& scene, const std::string& generator, const std::string& binUri,
                   const std::vector<std::string>& imageUris) {
  Buffer buffer;
  Json images = Json::array();
  Json gltf = SceneJson(scene, generator, buffer, images);
  for (std::size_t i = 0; i < scene.images.size(); ++i) images[i]["uri"] = imageUris.at(i);
  Finish(gltf, buffer, images, Json{{"uri", binUri}});
  GltfText text;
  text.json = gltf.dump(2, ' ', false, nlohmann::detail::error_handler_t::strict) + "\n";
  text.bin.resize(buffer.Size());
  buffer.CopyTo(text.bin.data());
  return text;
}

std::string PercentEncodePath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace rigport
