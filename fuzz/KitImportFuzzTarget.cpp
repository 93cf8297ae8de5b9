/*
 * Imports glTF bytes as SMD and checks the written text by reading it back with the SMD reader.
 * Loading and building may each refuse the input, which ends the run normally if a message is
 * given. Otherwise the model text is written, checked line by line, read again and compared with
 * the import in memory, then judged by rigport's readers and check. The animations come last and
 * share the model's node list, which sets how many poses each frame holds.
 */
#include "KitImportFuzzTarget.hpp"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/check/SmdCheck.hpp"
#include "kit/import/GltfLoad.hpp"
#include "kit/import/SmdFromGltf.hpp"
#include "kit/import/SmdImportText.hpp"
#include "kit/smd/SmdDocument.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"

// Aborting ends the run at the first broken check, in builds with NDEBUG too, where assert would
// vanish. The do/while makes the macro a single statement.
#define IMPORT_FUZZ_CHECK(condition, detail)                                                     \
  do {                                                                                           \
    if (!(condition)) {                                                                          \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d) %s\n", #condition, __FILE__, __LINE__, \
                   std::string(detail).c_str());                                                 \
      std::abort();                                                                              \
    }                                                                                            \
  } while (0)

namespace rigport::fuzz {
namespace {

// Every line ends in CR LF and is shorter than rigport's 255 characters.
void CheckLines(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    // The search finds the next full CR LF pair, so a last line without one gives npos and fails
    // here, before the length is worked out from it. Empty text passes.
    const std::size_t end = text.find("\r\n", start);
    IMPORT_FUZZ_CHECK(end != std::string::npos, "a line without CR LF");
    IMPORT_FUZZ_CHECK(end - start < kMaxLine, text.substr(start, end - start));
    // Catches a stray CR or LF inside a line: "a\r\r\n" is cut at its second CR, which leaves
    // "a\r" and fails.
    IMPORT_FUZZ_CHECK(text.substr(start, end - start).find_first_of("\r\n") == std::string::npos,
                      "");
    start = end + 2;
  }
}

void CheckPose(std::string_view line, const SmdPose& pose) {
  std::string_view words[8];
  // There is room for eight words though seven are expected, so a surplus word shows up in the
  // count instead of going unnoticed.
  IMPORT_FUZZ_CHECK(SplitWords(line, words, 8) == 7, std::string(line));
  const float* values[6] = {&pose.position[0], &pose.position[1], &pose.position[2],
                            &pose.angles[0],   &pose.angles[1],   &pose.angles[2]};
  for (int k = 0; k < 6; ++k) {
    const ParsedReal p = ParseRealChecked(words[1 + k], 0);
    // Comparing bits demands an exact round trip from float to text and back; a plain == would let
    // -0 pass for 0. Word 0 is not compared.
    IMPORT_FUZZ_CHECK(p.valid && std::bit_cast<std::uint32_t>(p.value) ==
                                     std::bit_cast<std::uint32_t>(*values[k]),
                      std::string(words[1 + k]));
  }
}

}  // namespace

int FuzzKitImport(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  LoadedGltf gltf;
  GltfRefusal refusal;
  // Every request for an outside file fails with a message, so the run depends on the input bytes
  // alone and never touches the disk.
  const auto noFiles = [](const std::string&, std::string&, std::string& error) {
    error = "no files beside a fuzz input";
    return false;
  };
  if (!LoadGltf(bytes, "", noFiles, gltf, refusal)) {
    IMPORT_FUZZ_CHECK(!refusal.message.empty(), "");
    return 0;
  }
  SmdImportSettings settings;
  settings.fps = size % 2 == 0 ? 30 : 24;
  // Just past rigport's 65535 poses, so the write-anyway path is still
  // reached within the fuzzer's time per input.
  settings.mostPoses = 70000;
  SmdImport model;
  SmdImportFailure failure;
  if (!BuildSmdImport(gltf, settings, model, failure)) {
    // The settings are fixed by this function, so a failure put down to the command line counts as
    // a broken check.
    IMPORT_FUZZ_CHECK(!failure.refusal.message.empty() && !failure.commandLine,
                      failure.refusal.message);
    return 0;
  }
  std::uint64_t cut = 0;
  const std::string text = WriteSmdModelText(model, cut);
  CheckLines(text);
  const SmdDocument doc = ReadSmdDocument(text);
  IMPORT_FUZZ_CHECK(doc.nodes.size() == model.nodes.size(), "");
  IMPORT_FUZZ_CHECK(doc.triangles.size() == model.triangles.size(), "");
  // The pose loop below relies on this: one frame with a pose for each node makes firstPose + n
  // valid for every n.
  IMPORT_FUZZ_CHECK(doc.frames.size() == 1 && doc.frames[0].poseCount == model.nodes.size(), "");
  for (std::uint32_t n = 0; n < model.nodes.size(); ++n) {
    CheckPose(doc.Text(doc.frames[0].firstPose + n), model.basePose[n]);
    // Parents must come before their children. The cast keeps the comparison signed, so a parent
    // of -1 passes, and node 0 can have only a negative one.
    IMPORT_FUZZ_CHECK(model.nodes[n].parent < static_cast<std::int32_t>(n),
                      "a parent after its child");
  }
  const CheckResult check = CheckDocument(doc, ReadAsRigport(text, SmdKind::Model, "model.smd"));
  for (const Problem& p : check.problems) {
    // What the import cannot help: limits passed, weight links rigport drops.
    const bool limit = p.code == ProblemCode::TooManyTriangles ||
                       p.code == ProblemCode::TooManyMaterials ||
                       p.code == ProblemCode::MaterialCut || p.code == ProblemCode::TooManyNodes ||
                       p.code == ProblemCode::ParentRange || p.code == ProblemCode::BoneRange ||
                       p.code == ProblemCode::SeveralWeights;
    // A note passes whatever its code; a finding of any other severity passes only with a code
    // listed above.
    IMPORT_FUZZ_CHECK(p.severity == Severity::Note || limit, p.message);
  }
  for (const SmdImportAnimation& animation : model.animations) {
    const std::string frames = WriteSmdAnimationText(model, animation);
    CheckLines(frames);
    const SmdDocument a = ReadSmdDocument(frames);
    IMPORT_FUZZ_CHECK(a.frames.size() == animation.frames, "");
    // Poses are compared for the first four frames at most, which bounds the work on long
    // animations; the frame count is checked in full.
    for (std::uint32_t f = 0; f < animation.frames && f < 4; ++f) {
      for (std::uint32_t n = 0; n < model.nodes.size(); ++n) {
        // Poses lie frame after frame in one array: with 3 nodes, node 1 of frame 2 is at 2 * 3 +
        // 1 = 7.
        CheckPose(a.Text(a.frames[f].firstPose + n), animation.poses[f * model.nodes.size() + n]);
      }
    }
  }
  return 0;
}

}  // namespace rigport::fuzz
