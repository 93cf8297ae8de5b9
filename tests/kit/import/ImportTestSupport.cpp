/*
 * Builds glTF documents in memory, runs them through the import, and reads the resulting SMD text
 * back into plain structures for comparison. A fixture's calls append to one shared byte buffer
 * and to the JSON arrays, returning indices that later calls refer to; the finished file is
 * assembled from copies at the end. From there bytes either go through a directory and the
 * command's entry point, or straight into the loader and builder in-process. The exactness check
 * writes a model as text, reads it back and compares floats by their bits.
 */
#include "ImportTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "kit/import/GltfLoad.hpp"
#include "kit/import/KitImport.hpp"
#include "kit/import/SmdImportText.hpp"
#include "kit/smd/SmdDocument.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"

namespace rigport::test {

using nlohmann::json;

GltfFixture::GltfFixture() {
  // The member json hides the alias of that name, except before "::", where lookup skips
  // variables, so json::array still means the type. Scene 0 starts with no nodes, and AddNode does
  // not list any there; a test has to add its roots itself.
  json = {{"asset", {{"version", "2.0"}}},
          {"scene", 0},
          {"scenes", json::array({{{"nodes", json::array()}}})},
          {"nodes", json::array()}};
}

int GltfFixture::View(const void* data, std::size_t bytes, std::size_t stride) {
  while (bin.size() % 4 != 0) bin.push_back('\0');
  // The offset is taken after the padding and before the append: with 6 bytes in the buffer, two
  // zeros are added and the view starts at 8.
  nlohmann::json view = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes}};
  if (stride != 0) view["byteStride"] = stride;
  bin.append(static_cast<const char*>(data), bytes);
  // On the first call the key is missing; operator[] makes it null and push_back turns that into
  // an array.
  json["bufferViews"].push_back(view);
  return static_cast<int>(json["bufferViews"].size() - 1);
}

namespace {
// Callers divide by this count, so type must be one of the five names listed.
std::size_t ComponentsOf(const std::string& type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4") return 4;
  if (type == "MAT4") return 16;
  return 0;
}
}  // namespace

int GltfFixture::Floats(const std::vector<float>& values, const char* type) {
  const int view = View(values.data(), values.size() * 4);
  // 5126 is glTF's float component. The count is in elements, not numbers: 6 floats as VEC3 make
  // 2.
  json["accessors"].push_back({{"bufferView", view},
                               {"componentType", 5126},
                               {"count", values.size() / ComponentsOf(type)},
                               {"type", type}});
  return static_cast<int>(json["accessors"].size() - 1);
}

int GltfFixture::Integers(const std::vector<std::uint32_t>& values, int componentType,
                          const char* type, bool normalized) {
  std::string bytes;
  // 5121 is an unsigned byte and 5123 an unsigned short; other types take four bytes. Bytes go out
  // lowest first and higher ones are dropped, so 258 as 5123 becomes 02 01, and 300 as 5121
  // becomes 44.
  const std::size_t size = componentType == 5121 ? 1 : componentType == 5123 ? 2 : 4;
  for (const std::uint32_t v : values) {
    for (std::size_t k = 0; k < size; ++k)
      bytes.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  }
  const int view = View(bytes.data(), bytes.size());
  nlohmann::json accessor = {{"bufferView", view},
                             {"componentType", componentType},
                             {"count", values.size() / ComponentsOf(type)},
                             {"type", type}};
  if (normalized) accessor["normalized"] = true;
  json["accessors"].push_back(accessor);
  return static_cast<int>(json["accessors"].size() - 1);
}

int GltfFixture::AddNode(nlohmann::json node) {
  json["nodes"].push_back(std::move(node));
  return static_cast<int>(json["nodes"].size() - 1);
}

int GltfFixture::AddMesh(const std::map<std::string, int>& attributes, int indices, int material,
                         int mode) {
  nlohmann::json primitive = {{"attributes", attributes}, {"mode", mode}};
  // A negative index leaves the property out, which in glTF means unindexed drawing or the default
  // material.
  if (indices >= 0) primitive["indices"] = indices;
  if (material >= 0) primitive["material"] = material;
  json["meshes"].push_back({{"primitives", json::array({primitive})}});
  return static_cast<int>(json["meshes"].size() - 1);
}

namespace {
void AppendWord(std::string& out, std::uint32_t word) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((word >> (8 * k)) & 0xFF));
}
}  // namespace

std::string GltfFixture::Glb() const {
  nlohmann::json doc = json;
  std::string payload = bin;
  while (payload.size() % 4 != 0) payload.push_back('\0');
  // With no uri the buffer refers to the binary chunk. Its byteLength stays unpadded: 6 bytes are
  // declared as 6 while the chunk holds 8, as GLB permits up to three padding bytes.
  if (!payload.empty()) doc["buffers"] = json::array({{{"byteLength", bin.size()}}});
  std::string text = doc.dump();
  while (text.size() % 4 != 0) text.push_back(' ');
  std::string out;
  AppendWord(out, 0x46546C67);
  AppendWord(out, 2);
  // The total counts the 12-byte header, and 8 bytes of length and type before each chunk: 100
  // bytes of JSON and 8 of payload give 12 + 8 + 100 + 8 + 8 = 136.
  AppendWord(out, static_cast<std::uint32_t>(12 + 8 + text.size() +
                                             (payload.empty() ? 0 : 8 + payload.size())));
  AppendWord(out, static_cast<std::uint32_t>(text.size()));
  AppendWord(out, 0x4E4F534A);
  out += text;
  if (!payload.empty()) {
    AppendWord(out, static_cast<std::uint32_t>(payload.size()));
    AppendWord(out, 0x004E4942);
    out += payload;
  }
  return out;
}

std::string GltfFixture::Gltf(const std::string& binName) const {
  nlohmann::json doc = json;
  if (!bin.empty()) doc["buffers"] = json::array({{{"byteLength", bin.size()}, {"uri", binName}}});
  return doc.dump(1);
}

ImportRun Import(const TempDir& dir, const std::string& name, const std::string& bytes,
                 const std::vector<std::string>& flags) {
  dir.Write(name, bytes);
  ImportCommandOptions options;
  options.input = dir.PathOf(name);
  options.outputDir = dir.PathOf("out");
  // Flags are read as name and value pairs; an unknown name is skipped with its value, and a last
  // name without a value is ignored. A path given with -o is used as it stands, not placed under
  // dir.
  for (std::size_t i = 0; i + 1 < flags.size(); i += 2) {
    if (flags[i] == "--fps") options.fps = std::stod(flags[i + 1]);
    if (flags[i] == "--scene") options.scene = std::stoi(flags[i + 1]);
    if (flags[i] == "--skin") options.skin = std::stoi(flags[i + 1]);
    if (flags[i] == "-o") options.outputDir = flags[i + 1];
  }
  std::ostringstream err;
  ImportRun run;
  run.status = RunImport(options, err);
  run.err = err.str();
  std::error_code ec;
  // The error_code overload makes a missing directory plain false, so a run that created none
  // leaves files empty instead of throwing.
  if (std::filesystem::is_directory(options.outputDir, ec)) {
    for (const auto& entry : std::filesystem::directory_iterator(options.outputDir)) {
      run.files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    }
  }
  return run;
}

SmdRead ReadSmd(const std::string& text) {
  SmdRead out;
  const SmdDocument doc = ReadSmdDocument(text);
  for (const SmdNode& node : doc.nodes) out.nodes.push_back({std::string(node.name), node.parent});
  for (const SmdFrame& frame : doc.frames) {
    std::vector<std::array<float, 6>> poses;
    // The leading node number is not kept: a pose's place in the frame is its line order, which
    // callers index as the node.
    for (std::uint32_t line = frame.firstPose; line < frame.firstPose + frame.poseCount; ++line) {
      std::string_view words[7];
      EXPECT_EQ(SplitWords(doc.Text(line), words, 7), 7u) << doc.Text(line);
      std::array<float, 6> pose{};
      for (int k = 0; k < 6; ++k) pose[static_cast<std::size_t>(k)] = ParseReal(words[1 + k], 0);
      poses.push_back(pose);
    }
    out.frames.push_back(std::move(poses));
  }
  for (const SmdTriangle& triangle : doc.triangles) {
    SmdRead::Triangle t;
    t.material = std::string(Trim(doc.Text(triangle.materialLine)));
    for (int c = 0; c < 3; ++c) {
      std::string_view words[64];
      const std::size_t n = SplitWords(
          doc.Text(triangle.materialLine + 1 + static_cast<std::uint32_t>(c)), words, 64);
      EXPECT_GE(n, 10u);
      SmdRead::Corner& corner = t.corners[c];
      corner.node = ParseInteger(words[0]);
      for (int k = 0; k < 8; ++k) corner.v[k] = ParseReal(words[1 + k], 0);
      const int links = n > 9 ? ParseInteger(words[9]) : 0;
      // Ten words come before the links (node, eight numbers, link count) and each link adds two,
      // so 2 links need 14 words. The loop below also stops at n, so a short line fails the test
      // without reading words that were not split.
      EXPECT_EQ(n, 10u + 2u * static_cast<std::size_t>(links));
      for (int k = 0; k < links && 11 + 2 * k < static_cast<int>(n); ++k) {
        corner.links.emplace_back(ParseInteger(words[10 + 2 * k]), ParseReal(words[11 + 2 * k], 0));
      }
    }
    out.triangles.push_back(std::move(t));
  }
  return out;
}

bool LoadImport(const std::string& bytes, LoadedGltf& gltf) {
  // Refuses every outside file, so the bytes must carry their own buffers, as Glb() output does.
  const auto noFiles = [](const std::string& path, std::string&, std::string& error) {
    error = "no file " + path;
    return false;
  };
  GltfRefusal refusal;
  if (LoadGltf(bytes, "", noFiles, gltf, refusal)) return true;
  ADD_FAILURE() << refusal.pointer << ": " << refusal.message;
  return false;
}

SmdImport BuildImport(const std::string& bytes, const SmdImportSettings& settings) {
  LoadedGltf gltf;
  SmdImport model;
  // ADD_FAILURE does not stop the test, so after a refusal the caller goes on with an empty model.
  if (!LoadImport(bytes, gltf)) return model;
  SmdImportFailure failure;
  if (!BuildSmdImport(gltf, settings, model, failure)) {
    ADD_FAILURE() << failure.refusal.pointer << ": " << failure.refusal.message;
  }
  return model;
}

namespace {
std::uint32_t Bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}
}  // namespace

std::size_t ExpectNumbersExact(const SmdImport& model) {
  std::uint64_t cut = 0;
  const std::string text = WriteSmdModelText(model, cut);
  EXPECT_EQ(cut, 0u);
  std::size_t checked = 0;
  // Plain digits only: no exponent, no plus sign.
  const SmdDocument doc = ReadSmdDocument(text);
  for (std::uint32_t line = 0; line < doc.LineCount(); ++line) {
    // Other lines, such as material names, may rightly hold letters.
    if (doc.lines[line].role != LineRole::Pose && doc.lines[line].role != LineRole::Vertex)
      continue;
    EXPECT_EQ(doc.Text(line).find_first_not_of("-0123456789. "), std::string::npos)
        << doc.Text(line);
  }
  const SmdRead read = ReadSmd(text);
  EXPECT_EQ(read.frames.size(), 1u);
  // The loops below index the read triangles by the model's, so a mismatch has to end here.
  if (read.frames.size() != 1 || read.triangles.size() != model.triangles.size()) {
    ADD_FAILURE() << "the text does not hold the model";
    return 0;
  }
  auto same = [&](float written, float computed) {
    ++checked;
    // Comparing bits tells 0 from -0, which == on floats would not.
    EXPECT_EQ(Bits(written), Bits(computed)) << written << " for " << computed;
  };
  for (std::size_t n = 0; n < model.basePose.size(); ++n) {
    for (int k = 0; k < 3; ++k) {
      same(read.frames[0][n][static_cast<std::size_t>(k)], model.basePose[n].position[k]);
      same(read.frames[0][n][static_cast<std::size_t>(3 + k)], model.basePose[n].angles[k]);
    }
  }
  for (std::size_t t = 0; t < model.triangles.size(); ++t) {
    for (int c = 0; c < 3; ++c) {
      const SmdImportCorner& corner = model.triangles[t].corners[c];
      const SmdRead::Corner& r = read.triangles[t].corners[c];
      for (int k = 0; k < 3; ++k) same(r.v[k], corner.position[k]);
      for (int k = 0; k < 3; ++k) same(r.v[3 + k], corner.normal[k]);
      same(r.v[6], corner.uv[0]);
      same(r.v[7], corner.uv[1]);
      EXPECT_EQ(r.links.size(), corner.links.size());
      // The shorter length keeps the loop in bounds when the sizes differ, which has already
      // failed above. Node indices are compared but not counted: a corner with two links adds 3 +
      // 3 + 2 + 2 = 10.
      for (std::size_t k = 0; k < std::min(r.links.size(), corner.links.size()); ++k) {
        EXPECT_EQ(static_cast<std::uint32_t>(r.links[k].first), corner.links[k].first);
        same(r.links[k].second, corner.links[k].second);
      }
    }
  }
  for (const SmdImportAnimation& animation : model.animations) {
    const SmdRead frames = ReadSmd(WriteSmdAnimationText(model, animation));
    EXPECT_EQ(frames.frames.size(), animation.frames);
    for (std::size_t f = 0; f < frames.frames.size() && f < animation.frames; ++f) {
      for (std::size_t n = 0; n < model.nodes.size(); ++n) {
        // Poses lie frame after frame in one array: with 3 nodes, node 1 of frame 2 is at 2 * 3 +
        // 1 = 7.
        const SmdPose& pose = animation.poses[f * model.nodes.size() + n];
        for (int k = 0; k < 3; ++k) {
          same(frames.frames[f][n][static_cast<std::size_t>(k)], pose.position[k]);
          same(frames.frames[f][n][static_cast<std::size_t>(3 + k)], pose.angles[k]);
        }
      }
    }
  }
  return checked;
}

std::int64_t FloatSteps(float a, float b) {
  // Float bits are sign and magnitude, so negatives are mapped to minus their magnitude to put
  // neighbours one apart across zero: the smallest positive and negative floats become 1 and -1, 2
  // steps apart. 64 bits hold the difference between the extremes without overflow.
  auto ordered = [](float f) {
    const auto u = static_cast<std::int64_t>(Bits(f));
    return (u & 0x80000000) != 0 ? -(u & 0x7FFFFFFF) : u;
  };
  return std::llabs(ordered(a) - ordered(b));
}

}  // namespace rigport::test
