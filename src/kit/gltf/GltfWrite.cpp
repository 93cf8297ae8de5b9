/*
 * Turns a finished GltfScene into glTF 2.0, either one .glb or a JSON text with a separate binary.
 * SceneJson walks the scene once, writing JSON through JsonText while the same calls register
 * views and accessors in a Buffer and put their indices into the text. The buffer's own length,
 * views and accessors are therefore written last, when nothing more can be added. The binary is
 * not joined here: GltfPieces lists stretches of memory that point into the scene's tables or into
 * tables the Buffer kept, so the scene must outlive the pieces and stay unchanged.
 */
#include "kit/gltf/GltfWrite.hpp"

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace rigport {
namespace {

using Json = nlohmann::ordered_json;

// The codes glTF takes over from OpenGL; they go into the JSON as these numbers.
enum ComponentType : int {
  kUnsignedByte = 5121,
  kUnsignedShort = 5123,
  kUnsignedInt = 5125,
  kFloat = 5126,
};
// kNoTarget is not a glTF value: WriteViews leaves the member out for it, as for animation data,
// inverse bind matrices and images.
enum Target : int { kNoTarget = 0, kArrayBuffer = 34962, kElementArrayBuffer = 34963 };

// JSON text written as it goes, in nlohmann's dump layout (compact, or two
// spaces an indent level): the export's document is some 10^5 bytes of
// numbers and short names, which a tree of values built first and then
// dumped costs several times over. Numbers are written as nlohmann writes
// them (its shortest round-trip text for doubles); a string of anything but
// plain printable ASCII goes through nlohmann's own escaping, which also
// refuses what is no UTF-8 as a dump would.
class JsonText {
 public:
  explicit JsonText(bool pretty) : pretty_(pretty) {}

  // The separator belongs to the enclosing level, so BeforeValue has to run before the new level
  // is pushed.
  void Open(char bracket) {
    BeforeValue();
    out_ += bracket;
    levels_.push_back({bracket == '{', 0});
  }
  void Close() {
    // Popped before NewLine, so that the closing bracket is indented like the line that opened it.
    // An empty container stays on one line, as [] or {}.
    const Level level = levels_.back();
    levels_.pop_back();
    if (level.count > 0 && pretty_) NewLine();
    out_ += level.object ? '}' : ']';
  }
  // The key does the separating for its member; the value that follows adds no comma or line
  // break, because BeforeValue does nothing inside an object.
  void Key(std::string_view key) {
    Separate();
    Quoted(key);
    out_ += pretty_ ? ": " : ":";
  }
  void String(std::string_view text) {
    BeforeValue();
    Quoted(text);
  }
  void Unsigned(std::uint64_t value) {
    BeforeValue();
    Digits(value);
  }
  void Integer(std::int64_t value) {
    BeforeValue();
    if (value < 0) out_ += '-';
    // Negated as unsigned, since the lowest int64 has no positive counterpart: -2^63 gives the
    // digits of 2^63 without signed overflow.
    Digits(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
  }
  void Double(double value) {
    BeforeValue();
    // JSON has no infinity or NaN, and the to_chars below takes finite values only; nlohmann's
    // dump writes null here as well.
    if (!std::isfinite(value)) {
      out_ += "null";
      return;
    }
    char text[64];
    out_.append(text, nlohmann::detail::to_chars(text, text + sizeof text, value));
  }
  void Floats(const float* values, std::size_t count) {
    Open('[');
    // A float is widened first, so its text is the shortest for the double: 0.1f comes out as
    // 0.10000000149011612, which reads back as the same float.
    for (std::size_t i = 0; i < count; ++i) Double(static_cast<double>(values[i]));
    Close();
  }
  // A member of the open object.
  template <typename Write>
  void Member(std::string_view key, Write write) {
    // write must put out exactly one value, be it a number, a string or a whole container;
    // otherwise the key is left without one or the next value follows without a comma.
    Key(key);
    write();
  }
  std::string Take() { return std::move(out_); }

 private:
  // One open bracket: whether it is an object, and how many elements or keys it has so far, which
  // decides on the comma.
  struct Level {
    bool object;
    std::size_t count;
  };
  // At most 20 digits, put in place from the last; the length stated, for
  // GCC 12's -Wrestrict cannot bound a pointer difference here.
  void Digits(std::uint64_t value) {
    char text[20];
    std::size_t n = 0;
    // The loop runs at least once, so 0 gives "0". For 305 it places 5, 0 and 3 from the end of
    // text backwards, and the last n = 3 bytes are appended.
    do {
      text[sizeof text - 1 - n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && n < sizeof text);
    out_.append(text + sizeof text - n, n);
  }
  void NewLine() {
    out_ += '\n';
    // The indent follows the number of levels still open, two spaces each.
    out_.append(2 * levels_.size(), ' ');
  }
  // Before an array's element or an object's key.
  void Separate() {
    Level& level = levels_.back();
    // The count goes up even for the first element, which gets no comma; Close reads it to tell an
    // empty container from a filled one.
    if (level.count++ > 0) out_ += ',';
    if (pretty_) NewLine();
  }
  // An object's value follows its key at once.
  void BeforeValue() {
    // With no level open this is the document's outermost value, which needs no separator. In an
    // array each value separates itself.
    if (!levels_.empty() && !levels_.back().object) Separate();
  }
  void Quoted(std::string_view text) {
    bool plain = true;
    // A byte of 128 and up fails one of the two bounds whether char is signed (it is negative) or
    // not (it is above 0x7E), so non-ASCII text takes the other branch.
    for (const char c : text) plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    if (plain) {
      out_ += '"';
      out_ += text;
      out_ += '"';
    } else {
      out_ +=
          Json(std::string(text)).dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict);
    }
  }

  bool pretty_;
  std::string out_;
  std::vector<Level> levels_;
};

// The binary buffer and the views and accessors into it. Views point at the
// scene's own tables (or at tables kept here) and are copied once, into the
// output, when its size is known.
class Buffer {
 public:
  std::uint32_t AddView(const void* data, std::size_t bytes, Target target) {
    // Views start on a multiple of 4, which suits the widest component used here, a 4-byte float
    // or index. After 10 bytes the next view starts at 12.
    size_ = (size_ + 3) & ~std::size_t{3};
    // Only the pointer is stored, so data must stay in place until the pieces have been used; a
    // temporary table has to go through Keep first.
    views_.push_back({static_cast<const char*>(data), bytes, size_, target});
    size_ += bytes;
    return static_cast<std::uint32_t>(views_.size() - 1);
  }

  // min and max: none, or `components` floats each.
  std::uint32_t AddAccessor(std::uint32_t view, std::size_t byteOffset, ComponentType component,
                            std::size_t count, const char* type, const float* min = nullptr,
                            const float* max = nullptr, std::size_t components = 0) {
    accessors_.push_back({view, byteOffset, component, count, type, {}, {}});
    // Without bounds both vectors stay empty, and WriteAccessors then omits min and max. glTF
    // demands them for POSITION and for animation inputs.
    if (min != nullptr) {
      accessors_.back().min.assign(min, min + components);
      accessors_.back().max.assign(max, max + components);
    }
    return static_cast<std::uint32_t>(accessors_.size() - 1);
  }

  // A view and one accessor over all of it.
  std::uint32_t Add(const void* data, std::size_t count, ComponentType component,
                    std::size_t componentBytes, std::size_t components, const char* type,
                    Target target, const float* min = nullptr, const float* max = nullptr,
                    std::size_t bounds = 0) {
    // count is in elements, not components: 100 VEC3 floats make 100 * 3 * 4 = 1200 bytes.
    const std::uint32_t view = AddView(data, count * components * componentBytes, target);
    return AddAccessor(view, 0, component, count, type, min, max, bounds);
  }

  // A table made for the file alone, kept until the bytes are copied out.
  template <typename T>
  const T* Keep(std::vector<T>&& table) {
    // The table lives behind a shared_ptr, so its address holds while kept_ grows and when the
    // list is handed on. As shared_ptr<const void> it still frees the right vector type, so tables
    // of different types share one list.
    auto kept = std::make_shared<const std::vector<T>>(std::move(table));
    const T* data = kept->data();
    kept_.push_back(std::move(kept));
    return data;
  }

  // The buffer's length, padded to 4 bytes.
  std::size_t Size() const { return (size_ + 3) & ~std::size_t{3}; }
  // The buffer's Size() bytes: each view, and zeros (data nullptr) between them.
  template <typename Piece>
  void Pieces(std::vector<Piece>& out) const {
    // For views of 10 and 8 bytes the offsets are 0 and 12: the pieces are 10 bytes, 2 zeros, then
    // 8 bytes. Size() is 20, so no padding follows.
    std::size_t at = 0;
    for (const View& view : views_) {
      if (view.offset > at) out.push_back({nullptr, view.offset - at});
      out.push_back({view.data, view.size});
      at = view.offset + view.size;
    }
    if (Size() > at) out.push_back({nullptr, Size() - at});
  }
  // Moves ownership of the made tables to the caller; the pointers in the views stay good as long
  // as the caller holds this list.
  std::vector<std::shared_ptr<const void>> TakeKept() { return std::move(kept_); }

  void WriteViews(JsonText& json) const {
    json.Open('[');
    for (const View& view : views_) {
      json.Open('{');
      json.Member("buffer", [&] { json.Unsigned(0); });
      json.Member("byteOffset", [&] { json.Unsigned(view.offset); });
      json.Member("byteLength", [&] { json.Unsigned(view.size); });
      if (view.target != kNoTarget) json.Member("target", [&] { json.Integer(view.target); });
      json.Close();
    }
    json.Close();
  }
  void WriteAccessors(JsonText& json) const {
    json.Open('[');
    for (const Accessor& a : accessors_) {
      json.Open('{');
      json.Member("bufferView", [&] { json.Unsigned(a.view); });
      // glTF takes a missing byteOffset as 0.
      if (a.byteOffset != 0) json.Member("byteOffset", [&] { json.Unsigned(a.byteOffset); });
      json.Member("componentType", [&] { json.Integer(a.component); });
      json.Member("count", [&] { json.Unsigned(a.count); });
      json.Member("type", [&] { json.String(a.type); });
      if (!a.min.empty()) {
        json.Member("min", [&] { json.Floats(a.min.data(), a.min.size()); });
        json.Member("max", [&] { json.Floats(a.max.data(), a.max.size()); });
      }
      json.Close();
    }
    json.Close();
  }

 private:
  struct View {
    const char* data;
    std::size_t size;
    std::size_t offset;
    Target target;
  };
  struct Accessor {
    std::uint32_t view;
    std::size_t byteOffset;
    ComponentType component;
    std::size_t count;
    const char* type;
    std::vector<float> min, max;
  };
  std::vector<View> views_;
  std::vector<Accessor> accessors_;
  // The end of the last view, without padding; AddView and Size() round it up.
  std::size_t size_ = 0;
  std::vector<std::shared_ptr<const void>> kept_;
};

// The axis root's matrix, column-major: SMD x stays x, SMD z (up) becomes y,
// SMD y becomes -z. A rotation by -90 degrees about x, exact in every entry.
constexpr float kZUpToYUp[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// Registers the primitive's tables first and writes its JSON afterwards from the accessor indices
// collected. smallJoints may be set only if every joint index fits a byte.
void WritePrimitive(const GltfPrimitive& p, bool smallJoints, Buffer& buffer, JsonText& json) {
  const std::uint32_t position = buffer.Add(p.positions.data(), p.vertexCount, kFloat, 4, 3, "VEC3",
                                            kArrayBuffer, p.min, p.max, 3);
  const std::uint32_t normal =
      buffer.Add(p.normals.data(), p.vertexCount, kFloat, 4, 3, "VEC3", kArrayBuffer);
  const std::uint32_t texcoord =
      buffer.Add(p.texcoords.data(), p.vertexCount, kFloat, 4, 2, "VEC2", kArrayBuffer);
  const std::size_t sets = p.weightSets;
  const std::size_t vertices = p.vertexCount;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> jointsAndWeights;
  for (std::size_t s = 0; s < sets; ++s) {
    // Set s of every vertex, from the tables that hold all sets of a vertex
    // together: with one set, the tables themselves.
    const std::uint16_t* joints = p.joints.data();
    const float* weights = p.weights.data();
    // An accessor here reads tightly packed elements, but the scene stores a vertex's sets side by
    // side, so each set is gathered into a table of its own.
    if (sets > 1) {
      std::vector<std::uint16_t> jointSet;
      std::vector<float> weightSet;
      jointSet.reserve(4 * vertices);
      weightSet.reserve(4 * vertices);
      for (std::size_t v = 0; v < vertices; ++v) {
        // With 2 sets, set 1 of vertex 3 starts at 4 * (3 * 2 + 1) = 28.
        const std::size_t from = 4 * (v * sets + s);
        jointSet.insert(jointSet.end(), p.joints.begin() + from, p.joints.begin() + from + 4);
        weightSet.insert(weightSet.end(), p.weights.begin() + from, p.weights.begin() + from + 4);
      }
      joints = buffer.Keep(std::move(jointSet));
      weights = buffer.Keep(std::move(weightSet));
    }
    std::uint32_t j;
    if (smallJoints) {
      // Each uint16 is narrowed to a byte, halving the joint data. SceneJson asks for this with at
      // most 256 nodes, so the highest index is 255.
      const std::uint8_t* bytes =
          buffer.Keep(std::vector<std::uint8_t>(joints, joints + 4 * vertices));
      j = buffer.Add(bytes, vertices, kUnsignedByte, 1, 4, "VEC4", kArrayBuffer);
    } else {
      j = buffer.Add(joints, vertices, kUnsignedShort, 2, 4, "VEC4", kArrayBuffer);
    }
    const std::uint32_t w = buffer.Add(weights, vertices, kFloat, 4, 4, "VEC4", kArrayBuffer);
    jointsAndWeights.emplace_back(j, w);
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
    // Beyond 65535 vertices the scene's own 32-bit table is used in place, without a copy.
    indices = buffer.Add(p.indices.data(), p.indices.size(), kUnsignedInt, 4, 1, "SCALAR",
                         kElementArrayBuffer);
  }
  json.Open('{');
  json.Key("attributes");
  json.Open('{');
  json.Member("POSITION", [&] { json.Unsigned(position); });
  json.Member("NORMAL", [&] { json.Unsigned(normal); });
  json.Member("TEXCOORD_0", [&] { json.Unsigned(texcoord); });
  for (std::size_t s = 0; s < sets; ++s) {
    const std::string n = std::to_string(s);
    json.Member("JOINTS_" + n, [&] { json.Unsigned(jointsAndWeights[s].first); });
    json.Member("WEIGHTS_" + n, [&] { json.Unsigned(jointsAndWeights[s].second); });
  }
  json.Close();
  json.Member("indices", [&] { json.Unsigned(indices); });
  json.Member("material", [&] { json.Unsigned(p.material); });
  json.Close();
}

void WriteAnimation(const GltfAnimation& a, std::size_t nodes, Buffer& buffer, JsonText& json) {
  // Needs at least one frame, since front() and back() of an empty table are undefined. They serve
  // as min and max, which holds for times in ascending order.
  const std::uint32_t input = buffer.Add(a.times.data(), a.frames, kFloat, 4, 1, "SCALAR",
                                         kNoTarget, &a.times.front(), &a.times.back(), 1);
  // One view holds a whole track table for all nodes; the nodes differ only in their accessors'
  // offsets into it.
  const std::uint32_t translations =
      buffer.AddView(a.translations.data(), a.translations.size() * 4, kNoTarget);
  const std::uint32_t rotations =
      buffer.AddView(a.rotations.data(), a.rotations.size() * 4, kNoTarget);
  // Per node its translations' and its rotations' accessor: channel and sampler k.
  std::vector<std::uint32_t> outputs;
  // A node's keys lie together, 12 bytes a translation and 16 a rotation. With 10 frames, node 2
  // starts at 240 in the one view and at 320 in the other.
  for (std::size_t n = 0; n < nodes; ++n) {
    outputs.push_back(
        buffer.AddAccessor(translations, n * a.frames * 12, kFloat, a.frames, "VEC3"));
    outputs.push_back(buffer.AddAccessor(rotations, n * a.frames * 16, kFloat, a.frames, "VEC4"));
  }
  json.Open('{');
  json.Member("name", [&] { json.String(a.name); });
  json.Key("channels");
  json.Open('[');
  // outputs alternates translation and rotation, so k gives both back: k = 5 is node 5 / 2 = 2,
  // and being odd, its rotation.
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    json.Open('{');
    json.Member("sampler", [&] { json.Unsigned(k); });
    json.Key("target");
    json.Open('{');
    json.Member("node", [&] { json.Unsigned(k / 2); });
    json.Member("path", [&] { json.String(k % 2 == 0 ? "translation" : "rotation"); });
    json.Close();
    json.Close();
  }
  json.Close();
  json.Key("samplers");
  json.Open('[');
  // Written in the order of outputs, so that sampler k is the one channel k names. All of them
  // share the one time accessor.
  for (const std::uint32_t output : outputs) {
    json.Open('{');
    json.Member("input", [&] { json.Unsigned(input); });
    json.Member("interpolation", [&] { json.String("LINEAR"); });
    json.Member("output", [&] { json.Unsigned(output); });
    json.Close();
  }
  json.Close();
  json.Close();
}

// Fixes the numbering that SceneJson relies on: the SMD nodes keep their indices 0 to count - 1,
// the axis root is count, and the mesh node, if there is one, count + 1.
void WriteNodes(const GltfScene& scene, JsonText& json) {
  const std::size_t count = scene.nodes.size();
  const std::size_t axisRoot = count;
  // glTF stores children where the scene stores parents, so the lists are turned round first; the
  // extra last list collects the roots, whose parent is -1.
  std::vector<std::vector<std::size_t>> children(count + 1);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t parent = scene.nodes[i].parent;
    children[parent < 0 ? axisRoot : static_cast<std::size_t>(parent)].push_back(i);
  }
  const auto writeChildren = [&](const std::vector<std::size_t>& list) {
    json.Open('[');
    for (const std::size_t child : list) json.Unsigned(child);
    json.Close();
  };
  json.Open('[');
  for (std::size_t i = 0; i < count; ++i) {
    const GltfNode& n = scene.nodes[i];
    json.Open('{');
    json.Member("name", [&] { json.String(n.name); });
    json.Member("translation", [&] { json.Floats(n.translation, 3); });
    json.Member("rotation", [&] { json.Floats(n.rotation, 4); });
    if (!children[i].empty()) json.Member("children", [&] { writeChildren(children[i]); });
    // The SMD's own angles, which the quaternion cannot give back bit for bit.
    json.Key("extras");
    json.Open('{');
    json.Member("smdRotation", [&] { json.Floats(n.angles, 3); });
    json.Close();
    json.Close();
  }
  json.Open('{');
  json.Member("name", [&] { json.String(scene.name + " (Z up to Y up)"); });
  json.Member("matrix", [&] { json.Floats(kZUpToYUp, 16); });
  json.Member("children", [&] { writeChildren(children[axisRoot]); });
  json.Close();
  // The mesh node stands beside the axis root, not below it. glTF ignores the transform of a
  // skinned mesh's node, so the joints under the axis root are what turns the mesh to Y up.
  if (!scene.primitives.empty()) {
    json.Open('{');
    json.Member("name", [&] { json.String(scene.name + " (mesh)"); });
    json.Member("mesh", [&] { json.Unsigned(0); });
    json.Member("skin", [&] { json.Unsigned(0); });
    json.Close();
  }
  json.Close();
}

// How the images and the buffer are named: embedded in a .glb, or by URIs
// beside a .gltf.
struct Placement {
  bool glb;
  // One URI per image, in the order of scene.images; null for a .glb, where WriteImages does not
  // touch it.
  const std::vector<std::string>* imageUris;  // .gltf
  std::string binUri;                         // .gltf
};

void WriteMaterials(const GltfScene& scene, JsonText& json) {
  json.Open('[');
  for (const GltfMaterial& m : scene.materials) {
    json.Open('{');
    json.Member("name", [&] { json.String(m.name); });
    json.Key("pbrMetallicRoughness");
    json.Open('{');
    if (m.image >= 0) {
      json.Key("baseColorTexture");
      json.Open('{');
      // This is a texture index, yet the image index fits, because SceneJson writes texture i with
      // image i as its source.
      json.Member("index", [&] { json.Integer(m.image); });
      json.Close();
    }
    // SMD materials are plain textures: not metal, fully rough.
    json.Member("metallicFactor", [&] { json.Integer(0); });
    json.Member("roughnessFactor", [&] { json.Integer(1); });
    json.Close();
    json.Close();
  }
  json.Close();
}

// The images, each embedded (its bytes a view after every other) or named by its URI.
void WriteImages(const GltfScene& scene, const Placement& at, Buffer& buffer, JsonText& json) {
  json.Open('[');
  for (std::size_t i = 0; i < scene.images.size(); ++i) {
    const GltfImage& image = scene.images[i];
    json.Open('{');
    json.Member("name", [&] { json.String(image.name); });
    if (at.glb) {
      json.Member("mimeType", [&] { json.String(image.mimeType); });
      // Adds to the buffer while the JSON is being written, so this has to happen before the
      // buffer's length and views are put out.
      const std::uint32_t view = buffer.AddView(image.bytes.data(), image.bytes.size(), kNoTarget);
      json.Member("bufferView", [&] { json.Unsigned(view); });
    } else {
      // at() throws when there are fewer URIs than images.
      json.Member("uri", [&] { json.String(at.imageUris->at(i)); });
    }
    json.Close();
  }
  json.Close();
}

// The whole document; the buffer then holds every byte it names.
std::string SceneJson(const GltfScene& scene, const std::string& generator, const Placement& at,
                      Buffer& buffer) {
  // The .gltf text is indented, the JSON inside a .glb compact.
  JsonText json(!at.glb);
  const std::size_t count = scene.nodes.size();
  const std::size_t axisRoot = count;
  const bool hasMesh = !scene.primitives.empty();
  json.Open('{');
  json.Key("asset");
  json.Open('{');
  json.Member("version", [&] { json.String("2.0"); });
  json.Member("generator", [&] { json.String(generator); });
  json.Close();
  json.Member("scene", [&] { json.Integer(0); });
  json.Key("scenes");
  json.Open('[');
  json.Open('{');
  json.Member("name", [&] { json.String(scene.name); });
  json.Key("nodes");
  json.Open('[');
  // These numbers must match the order WriteNodes uses: the axis root right after the SMD nodes,
  // then the mesh node.
  json.Unsigned(axisRoot);
  if (hasMesh) json.Unsigned(count + 1);
  json.Close();
  json.Close();
  json.Close();
  json.Key("nodes");
  WriteNodes(scene, json);

  if (hasMesh) {
    json.Key("meshes");
    json.Open('[');
    json.Open('{');
    json.Member("name", [&] { json.String(scene.name); });
    json.Key("primitives");
    json.Open('[');
    for (const GltfPrimitive& p : scene.primitives) WritePrimitive(p, count <= 256, buffer, json);
    json.Close();
    json.Close();
    json.Close();
    // The matrices are in node order and the joints below list 0 to count - 1 in turn, so a
    // vertex's joint number is at once a node index and a matrix index.
    const std::uint32_t ibm =
        buffer.Add(scene.inverseBindMatrices.data(), count, kFloat, 4, 16, "MAT4", kNoTarget);
    json.Key("skins");
    json.Open('[');
    json.Open('{');
    json.Member("name", [&] { json.String(scene.name); });
    json.Member("inverseBindMatrices", [&] { json.Unsigned(ibm); });
    json.Key("joints");
    json.Open('[');
    for (std::size_t i = 0; i < count; ++i) json.Unsigned(i);
    json.Close();
    json.Member("skeleton", [&] { json.Unsigned(axisRoot); });
    json.Close();
    json.Close();
  }
  if (!scene.materials.empty()) json.Member("materials", [&] { WriteMaterials(scene, json); });
  if (!scene.images.empty()) {
    json.Key("textures");
    json.Open('[');
    for (std::size_t i = 0; i < scene.images.size(); ++i) {
      json.Open('{');
      json.Member("source", [&] { json.Unsigned(i); });
      json.Close();
    }
    json.Close();
  }
  if (!scene.animations.empty()) {
    json.Key("animations");
    json.Open('[');
    for (const GltfAnimation& a : scene.animations) WriteAnimation(a, count, buffer, json);
    json.Close();
  }
  // Comes after the meshes and animations, so that embedded image bytes land behind their data in
  // the buffer.
  if (!scene.images.empty()) json.Member("images", [&] { WriteImages(scene, at, buffer, json); });
  // Nothing below adds a view, so byteLength is final here. An empty buffer leaves out all three
  // members.
  if (buffer.Size() > 0) {
    json.Key("buffers");
    json.Open('[');
    json.Open('{');
    if (!at.glb) json.Member("uri", [&] { json.String(at.binUri); });
    json.Member("byteLength", [&] { json.Unsigned(buffer.Size()); });
    json.Close();
    json.Close();
    json.Key("bufferViews");
    buffer.WriteViews(json);
    json.Key("accessors");
    buffer.WriteAccessors(json);
  }
  json.Close();
  return json.Take();
}

void AppendWord(std::string& out, std::uint32_t word) {
  // Lowest byte first, as .glb requires, whatever the machine's own byte order: 0x46546C67 becomes
  // 67 6C 54 46, the letters glTF.
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((word >> (8 * k)) & 0xFF));
}

}  // namespace

// Fills a GltfPieces from its head and the buffer.
class GltfPiecesMaker {
 public:
  // The buffer must already be filled by SceneJson, and it gives up its kept tables here. They
  // travel with the pieces that point into them, while the scene's tables are merely referred to.
  static GltfPieces Make(std::string head, Buffer& buffer) {
    GltfPieces out;
    out.head_ = std::move(head);
    buffer.Pieces(out.data_);
    out.kept_ = buffer.TakeKept();
    out.size_ = out.head_.size() + buffer.Size();
    return out;
  }
};

GltfPieces WriteGlbPieces(const GltfScene& scene, const std::string& generator) {
  Buffer buffer;
  std::string json = SceneJson(scene, generator, Placement{true, nullptr, {}}, buffer);
  while (json.size() % 4 != 0) json.push_back(' ');
  const std::size_t bin = buffer.Size();
  // 12 bytes of file header, then 8 of chunk header before each chunk. JSON of 101 bytes is padded
  // with spaces to 104; with 20 bytes of binary the total is 12 + 8 + 104 + 8 + 20 = 152.
  const std::size_t total = 12 + 8 + json.size() + (bin == 0 ? 0 : 8 + bin);
  // The header holds the length in 32 bits. Checked before the casts below, which would otherwise
  // cut it short without notice.
  if (total > UINT32_MAX) throw std::length_error("more than 4 GiB");
  std::string head;
  // Everything but the binary itself goes into head, including the binary chunk's own header: 132
  // bytes in the example above.
  head.reserve(total - bin);
  AppendWord(head, 0x46546C67);  // "glTF"
  AppendWord(head, 2);
  AppendWord(head, static_cast<std::uint32_t>(total));
  AppendWord(head, static_cast<std::uint32_t>(json.size()));
  AppendWord(head, 0x4E4F534A);  // "JSON"
  head += json;
  // A scene without binary data gets no second chunk, matching SceneJson, which then names no
  // buffer.
  if (bin != 0) {
    AppendWord(head, static_cast<std::uint32_t>(bin));
    AppendWord(head, 0x004E4942);  // "BIN\0"
  }
  return GltfPiecesMaker::Make(std::move(head), buffer);
}

// The views point into head_ and the tables behind data_, so they hold only while this object
// stays alive and in place.
std::vector<std::string_view> GltfPieces::Pieces() const {
  static constexpr char kZeros[4] = {};  // between views, 3 at most
  std::vector<std::string_view> pieces;
  if (!head_.empty()) pieces.emplace_back(head_);
  for (const Piece& piece : data_) {
    // A null data marks padding, which is short enough to be served from kZeros.
    pieces.emplace_back(piece.data == nullptr ? kZeros : piece.data, piece.size);
  }
  return pieces;
}

std::string GltfPieces::Joined() const {
  std::string out;
  // size_ counts the head and the padded buffer, so the pieces fit without another allocation.
  out.reserve(size_);
  for (const std::string_view piece : Pieces()) out += piece;
  return out;
}

GltfText WriteGltf(const GltfScene& scene, const std::string& generator, const std::string& binUri,
                   const std::vector<std::string>& imageUris) {
  Buffer buffer;
  GltfText text;
  // Has to come before Make, as it is SceneJson that fills the buffer.
  text.json = SceneJson(scene, generator, Placement{false, &imageUris, binUri}, buffer) + "\n";
  // The head is empty, so Pieces() leaves it out and the .bin holds nothing but the buffer.
  text.bin = GltfPiecesMaker::Make({}, buffer);
  return text;
}

std::string PercentEncodePath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    // Unsigned, so that c >> 4 of a byte of 128 and up stays between 0 and 15 as an index into
    // kHex.
    const auto c = static_cast<unsigned char>(ch);
    // The characters a URI may hold unescaped, plus the slash, so that folders in the path stay
    // separate.
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += ch;
    } else {
      // Works byte by byte: a space becomes %20, and a UTF-8 letter of the two bytes C3 A4 becomes
      // %C3%A4. A percent sign is escaped too, as %25, so a path that is already encoded would be
      // encoded again.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace rigport
