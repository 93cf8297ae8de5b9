/*
 * Runs input bytes through the fix, the export and both glTF writers, then checks the output by
 * reading it back separately. The fixed SMD is read again, and that one document serves as the
 * model and, on the second pass, as its own animation too. Positions are compared as sets of raw
 * float bits, one from the SMD's vertex lines and one from the finished .glb. The structure check
 * must come before that comparison, because the position reader ignores the messages of ParseGlb
 * and ReadFloats.
 */
#include "KitExportFuzzTarget.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "GltfReadBack.hpp"
#include "kit/gltf/GltfFromSmd.hpp"
#include "kit/gltf/GltfWrite.hpp"
#include "kit/smd/SmdFix.hpp"

// The detail is evaluated only on failure, so a costly string there adds nothing to a passing run.
#define EXPORT_FUZZ_CHECK(condition, detail)                                                     \
  do {                                                                                           \
    if (!(condition)) {                                                                          \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d) %s\n", #condition, __FILE__, __LINE__, \
                   std::string(detail).c_str());                                                 \
      std::abort();                                                                              \
    }                                                                                            \
  } while (0)

namespace rigport::fuzz {
namespace {

using Position = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;

// Bit patterns tell 0 from -0 and let a NaN equal itself, and they order properly in a set, which
// floats with NaN would not.
std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// The corner positions by the C library's own reading of the words.
std::set<Position> CornerPositions(const SmdDocument& doc) {
  std::set<Position> positions;
  for (const SmdTriangle& triangle : doc.triangles) {
    for (std::uint32_t c = 1; c <= 3; ++c) {
      std::string_view words[4];
      // Corners sit on the three lines after the material line. Word 0 is skipped; words 1 to 3
      // are the position.
      SplitWords(doc.Text(triangle.materialLine + c), words, 4);
      std::uint32_t bits[3];
      for (int k = 0; k < 3; ++k) {
        std::string text(words[1 + k]);
        for (char& ch : text) {
          // In the C locale strtof stops at a comma, so "1,5" would give 1 instead of 1.5.
          if (ch == ',') ch = '.';
        }
        bits[k] = Bits(std::strtof(text.c_str(), nullptr));
      }
      positions.insert({bits[0], bits[1], bits[2]});
    }
  }
  return positions;
}

// A set drops order and duplicates, so vertices may be merged or reordered, but no position may be
// lost, added or altered.
std::set<Position> WrittenPositions(const std::string& glbBytes) {
  GlbFile glb;
  ParseGlb(glbBytes, glb);
  std::set<Position> positions;
  // No meshes gives the empty set, which matches a document without triangles.
  if (!glb.json.contains("meshes")) return positions;
  for (const auto& primitive : glb.json["meshes"][0]["primitives"]) {
    std::vector<float> values;
    ReadFloats(glb, primitive["attributes"]["POSITION"].get<std::size_t>(), values);
    for (std::size_t i = 0; i + 2 < values.size(); i += 3) {
      positions.insert({Bits(values[i]), Bits(values[i + 1]), Bits(values[i + 2])});
    }
  }
  return positions;
}

}  // namespace

int FuzzKitExport(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const SmdDocument stored = ReadSmdDocument(input);
  FixResult fixed = FixSmd(stored, FixOptions{});
  const std::string text = fixed.changed ? std::move(fixed.bytes) : std::string(input);
  const SmdDocument doc = ReadSmdDocument(text);

  GltfExportSettings settings;
  static const double kScales[] = {1, 2.54, 0.0254};
  // Settings follow from the size alone, so an input replays identically: 7 bytes give scale 2.54
  // (7 % 3 = 1) and 24 fps.
  settings.scale = kScales[size % 3];
  settings.fps = size % 2 == 0 ? 30 : 24;
  const SmdSource model{"model", &doc};
  for (const bool animated : {false, true}) {
    std::vector<SmdSource> animations;
    if (animated) animations.push_back({"animation", &doc});
    const GltfExportResult result = BuildGltfScene(model, animations, settings);
    if (result.refused) {
      EXPORT_FUZZ_CHECK(!result.message.empty(), "");
      EXPORT_FUZZ_CHECK(result.line == kNoLine || result.line < doc.LineCount(), result.message);
      continue;
    }
    const GltfScene& scene = result.scene;
    EXPORT_FUZZ_CHECK(scene.TriangleCount() == doc.triangles.size(), "");
    const std::string glb = WriteGlb(scene, "fuzz");
    const std::string problem = CheckGlbStructure(glb);
    EXPORT_FUZZ_CHECK(problem.empty(), problem);
    if (settings.scale == 1) {
      EXPORT_FUZZ_CHECK(WrittenPositions(glb) == CornerPositions(doc), "");
    }
    if (animated) {
      EXPORT_FUZZ_CHECK(scene.animations.size() == 1, "");
      EXPORT_FUZZ_CHECK(scene.animations[0].frames == doc.frames.size(), "");
    }
    const GltfText gltf = WriteGltf(scene, "fuzz", "model.bin", {});
    const nlohmann::json json = nlohmann::json::parse(gltf.json, nullptr, false);
    EXPORT_FUZZ_CHECK(!json.is_discarded(), "");
    const std::size_t binBytes = gltf.bin.Size();
    // Exactly one must hold: the binary part is empty, or the JSON has "buffers". glTF does not
    // allow a buffer of zero bytes.
    EXPORT_FUZZ_CHECK((binBytes == 0) != json.contains("buffers"), "");
    EXPORT_FUZZ_CHECK(gltf.bin.Joined().size() == binBytes, "");
    if (binBytes != 0) {
      EXPORT_FUZZ_CHECK(json["buffers"][0]["byteLength"].get<std::size_t>() == binBytes, "");
      EXPORT_FUZZ_CHECK(json["buffers"][0]["uri"] == "model.bin", "");
    }
  }
  return 0;
}

}  // namespace rigport::fuzz
