/*
 * Runs the export in stages: check the command line, load the model and the animations, keep those
 * that share the model's skeleton, build the scene, attach its images, write it and report. A
 * stage that fails has already put its message on err, so RunExport just passes on the status: 2
 * for arguments and file access, 1 for content that is refused. The output is touched only in the
 * writing stage, so any earlier failure leaves an existing export as it was. Documents view bytes
 * owned by their Input and later stages hold pointers to those documents, so the inputs must live,
 * unmoved, until the end.
 */
#include "kit/gltf/KitExport.hpp"

#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "base/Console.hpp"
#include "base/Paths.hpp"
#include "base/Version.hpp"
#include "kit/files/InputFiles.hpp"
#include "kit/files/KitText.hpp"
#include "kit/files/OutputFiles.hpp"
#include "kit/gltf/ExportImages.hpp"
#include "kit/gltf/ExportNames.hpp"
#include "kit/gltf/ExportReport.hpp"
#include "kit/gltf/GltfFromSmd.hpp"
#include "kit/gltf/GltfWrite.hpp"
#include "kit/rigport/RigportVerdict.hpp"
#include "kit/smd/NodeList.hpp"
#include "kit/smd/SmdFix.hpp"

namespace rigport {
namespace {

namespace fs = std::filesystem;

// One input file and the document read from it (which views its bytes, so
// the bytes stay where they are).
struct Input {
  std::string path;
  std::unique_ptr<FileBuffer> file;  // the file as it stands
  // The fix's rewrite, when it changed anything: the document is then its,
  // and `stored` the file's, for the words messages quote.
  std::unique_ptr<std::string> fixedBytes;
  SmdDocument document;
  SmdDocument stored;
  // Null when the file was used unchanged; `document` itself then has the file's own words.
  const SmdDocument* Written() const { return fixedBytes ? &stored : nullptr; }
};

// Changes ASCII letters only and leaves other bytes alone, so the result depends on no locale and
// UTF-8 text survives.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Reads the file leniently (as `rigkit fix` would make it) or, with strict,
// as it stands after rigport's own readers have accepted it. Returns 0, or
// the exit status with the message written.
int Prepare(const std::string& path, bool model, bool strict, Input& input, std::ostream& err) {
  input.path = path;
  input.file = std::make_unique<FileBuffer>();
  std::string error;
  if (!ReadWholeFile(path, *input.file, error)) {
    err << "rigkit export: " << EscapeControls(error) << '\n';
    return 2;
  }
  input.document =
      ReadSmdDocument(input.file->Bytes(), strict ? SmdReading::Lines : SmdReading::WithVerdict);
  // Strict mode judges the file's own bytes and never rewrites them, so fixedBytes stays null and
  // Written() gives null.
  if (strict) {
    const RigportVerdict verdict =
        ReadAsRigport(input.file->Bytes(), model ? SmdKind::Model : SmdKind::Animation, path);
    if (verdict.refused) {
      err << "rigkit export: rigport refuses \"" << EscapeControls(path) << "\" as it stands ("
          << EscapeControls(verdict.detail)
          << "); nothing was written. `rigkit check` lists why; without --strict, export reads "
             "the file as `rigkit fix` would make it\n";
      return 1;
    }
    return 0;
  }
  if (input.document.NeedsNoMending()) return 0;  // known from the reading, the fix not needed
  FixResult fixed = FixSmd(input.document, FixOptions{});
  if (fixed.changed) {
    // The order matters: the first reading moves to `stored` before `document` is replaced, and
    // the rewritten bytes reach their final place before they are parsed, since the new document
    // views them there.
    input.stored = std::move(input.document);
    input.fixedBytes = std::make_unique<std::string>(std::move(fixed.bytes));
    input.document = ReadSmdDocument(*input.fixedBytes);
  }
  return 0;
}

// The output's form from its name, --fps and --scale in range, and no output
// that is an input; 0, or 2 with the message written.
int CheckCommandLine(const ExportCommandOptions& options, ExportSize& size, std::string& binPath,
                     std::ostream& err) {
  // Compared in lower case, so "Hero.GLB" counts as a .glb.
  const std::string extension = Lower(fs::path(options.output).extension().string());
  size.glb = extension == ".glb";
  if (!size.glb && extension != ".gltf") {
    err << "rigkit export: the output \"" << EscapeControls(options.output)
        << "\" must end in .glb (one binary file) or .gltf (JSON with a .bin beside it)\n";
    return 2;
  }
  // The finite test turns away NaN and infinity; 0 is refused and exactly 1000 is accepted.
  if (!std::isfinite(options.fps) || !(options.fps > 0) || options.fps > 1000) {
    err << "rigkit export: --fps takes a number of frames a second above 0, at most 1000\n";
    return 2;
  }
  if (!std::isfinite(options.scale) || !(options.scale > 0)) {
    err << "rigkit export: --scale takes a finite number above 0\n";
    return 2;
  }
  // For "out/hero.gltf" this gives "out/hero.bin". A .glb has no second file, and the empty path
  // is passed over in the loop below.
  binPath = size.glb ? std::string() : fs::path(options.output).replace_extension(".bin").string();
  std::vector<std::string> inputs = {options.model};
  inputs.insert(inputs.end(), options.animations.begin(), options.animations.end());
  for (const std::string& input : inputs) {
    // The .bin is checked as well as the named output: the user never typed its name, yet writing
    // it could replace an input just the same.
    for (const std::string& out : {options.output, binPath}) {
      if (!out.empty() && SameFile(input, out)) {
        err << "rigkit export: \"" << EscapeControls(out) << "\" is the input file \""
            << EscapeControls(input) << "\"; write the export to another file\n";
        return 2;
      }
    }
  }
  return 0;
}

// The animations of the model's skeleton. Every other one is named in one
// run, as match names it; unless skipped, they refuse the export (1).
int FittingAnimations(const ExportCommandOptions& options, const Input& model,
                      const std::vector<Input>& animations, std::vector<const Input*>& fitting,
                      std::ostream& err) {
  const NodeList modelNodes = ReadNodeList(model.document);
  std::size_t misfits = 0;
  // Goes through every animation before deciding, so one run names all the misfits. `fitting`
  // keeps command-line order and points into `animations`, which must not be resized afterwards.
  for (const Input& a : animations) {
    const NodeList nodes = ReadNodeList(a.document);
    const NodeDifference difference = CompareNodeLists(modelNodes, nodes);
    if (difference.same) {
      fitting.push_back(&a);
      continue;
    }
    ++misfits;
    err << "rigkit export: " << EscapeControls(a.path)
        << (options.skipMismatched ? ": skipped: " : ": ")
        << "its node list is not the model's: " << DescribeDifference(modelNodes, nodes, difference)
        << '\n';
  }
  if (misfits > 0 && !options.skipMismatched) {
    err << "rigkit export: " << Counted(misfits, "animation is", "animations are")
        << " not of the model's skeleton; nothing was written (--skip-mismatched writes the "
           "others)\n";
    return 1;
  }
  return 0;
}

// The .glb, or the .gltf and its .bin together; size says what was written.
bool WriteOutputs(const ExportCommandOptions& options, const GltfScene& scene,
                  const std::string& binPath, ExportSize& size, std::ostream& err) {
  const std::string generator = std::string("rigkit ") + kVersion;
  std::string error;
  if (size.glb) {
    GltfPieces file;
    // The length error comes while the pieces are being made, before the output file is opened for
    // replacement.
    try {
      file = WriteGlbPieces(scene, generator);
    } catch (const std::length_error&) {
      err << "rigkit export: the model would make a .glb of more than 4 GiB, the most one holds; "
             "write a .gltf instead\n";
      return false;
    }
    size.bytes = file.Size();
    if (!WriteFileReplacing(options.output, file.Pieces(), error)) {
      err << "rigkit export: " << EscapeControls(error) << '\n';
      return false;
    }
    return true;
  }
  std::vector<std::string> uris;
  // One URI for each scene image, in the scene's order, because WriteGltf matches imageUris[i] to
  // image i.
  for (const GltfImage& image : scene.images) uris.push_back(ImageUri(image.path, options.output));
  const GltfText text =
      WriteGltf(scene, generator, PercentEncodePath(fs::path(binPath).filename().string()), uris);
  size.bytes = text.json.size();
  size.binBytes = text.bin.Size();
  // The .gltf and its .bin appear together or not at all.
  StagedOutputs outputs;
  // The chain stops at the first failure, so Commit runs only when everything has been staged, and
  // `error` tells of the step that failed. Empty binary data stages no .bin, as the JSON then
  // names no buffer.
  const bool written =
      (text.bin.Size() == 0 || outputs.AddInPlace(binPath, text.bin.Pieces(), error)) &&
      outputs.AddInPlace(options.output, text.json, error) && outputs.Commit(error);
  if (!written) err << "rigkit export: " << EscapeControls(error) << '\n';
  return written;
}

}  // namespace

int RunExport(const ExportCommandOptions& options, std::ostream& err) {
  ExportSize size;
  std::string binPath;
  if (const int status = CheckCommandLine(options, size, binPath, err)) return status;

  Input model;
  if (const int status = Prepare(options.model, true, options.strict, model, err)) return status;
  // Sized once, up front: pointers to these elements and to their documents are taken below.
  std::vector<Input> animations(options.animations.size());
  for (std::size_t k = 0; k < animations.size(); ++k) {
    if (const int status =
            Prepare(options.animations[k], false, options.strict, animations[k], err)) {
      return status;
    }
  }
  std::vector<const Input*> fitting;
  if (const int status = FittingAnimations(options, model, animations, fitting, err)) {
    return status;
  }

  bool reencoded = false;
  const SmdSource modelSource{NameAsUtf8(FileStem(options.model), reencoded), &model.document,
                              model.Written()};
  // Names are made from the fitting paths alone, so names[k] belongs to fitting[k] and a skipped
  // animation has no influence on them.
  std::vector<std::string> fittingPaths;
  for (const Input* a : fitting) fittingPaths.push_back(a->path);
  const std::vector<std::string> names = AnimationNames(fittingPaths, err);
  std::vector<SmdSource> animationSources;
  for (std::size_t k = 0; k < fitting.size(); ++k) {
    animationSources.push_back({names[k], &fitting[k]->document, fitting[k]->Written()});
  }
  GltfExportSettings settings;
  settings.fps = options.fps;
  settings.scale = options.scale;
  GltfExportResult result = BuildGltfScene(modelSource, animationSources, settings);
  if (result.refused) {
    // Source 0 is the model and source n is fitting[n - 1], so 2 means the second animation kept,
    // which need not be the second on the command line. Lines count from 0 inside and from 1 in
    // the message: 11 prints as 12.
    const std::string& file = result.source == 0 ? model.path : fitting[result.source - 1]->path;
    err << "rigkit export: " << EscapeControls(file);
    if (result.line != kNoLine) err << ':' << result.line + 1;
    err << ": " << EscapeControls(result.message) << "; nothing was written\n";
    return 1;
  }

  ImageSearch images;
  // Must come before writing, since WriteOutputs reads scene.images. The scene also has to outlive
  // the write, because the pieces view its data.
  AttachImages(model.path, size.glb, result.scene, images);
  if (!WriteOutputs(options, result.scene, binPath, size, err)) return 2;
  ReportExport(options, fittingPaths, result.scene, result.tally, images, size, err);
  return 0;
}

}  // namespace rigport
