#include "kit/gltf/KitExport.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "base/Console.hpp"
#include "base/Paths.hpp"
#include "base/Version.hpp"
#include "kit/files/InputFiles.hpp"
#include "kit/files/KitText.hpp"
#include "kit/files/OutputFiles.hpp"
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
  std::unique_ptr<std::string> bytes;
  SmdDocument document;
  // The file as it stands, when the fix rewrote it: for the words messages quote.
  std::unique_ptr<std::string> storedBytes;
  SmdDocument stored;
  const SmdDocument* Written() const { return storedBytes ? &stored : nullptr; }
};

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Stem(const std::string& path) {
  return fs::path(path).stem().string();
}

// Reads the file leniently (as `rigkit fix` would make it) or, with strict,
// as it stands after rigport's own readers have accepted it. Returns 0, or
// the exit status with the message written.
int Prepare(const std::string& path, bool model, bool strict, Input& input, std::ostream& err) {
  input.path = path;
  input.bytes = std::make_unique<std::string>();
  std::string error;
  if (!ReadWholeFileText(path, *input.bytes, error)) {
    err << "rigkit export: " << EscapeControls(error) << '\n';
    return 2;
  }
  input.document = ReadSmdDocument(*input.bytes);
  if (strict) {
    const RigportVerdict verdict =
        ReadAsRigport(*input.bytes, model ? SmdKind::Model : SmdKind::Animation, path);
    if (verdict.refused) {
      err << "rigkit export: rigport refuses \"" << EscapeControls(path) << "\" as it stands ("
          << EscapeControls(verdict.detail)
          << "); nothing was written. `rigkit check` lists why; without --strict, export reads "
             "the file as `rigkit fix` would make it\n";
      return 1;
    }
    return 0;
  }
  FixResult fixed = FixSmd(input.document, FixOptions{});
  if (fixed.changed) {
    input.storedBytes = std::move(input.bytes);
    input.stored = std::move(input.document);
    input.bytes = std::make_unique<std::string>(std::move(fixed.bytes));
    input.document = ReadSmdDocument(*input.bytes);
  }
  return 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "image/png", "image/jpeg", or empty: by the file's first bytes, read by
// rigkit's rule for inputs (a file that became a FIFO is not waited for).
std::string ImageType(const std::string& path) {
  std::string head;
  std::string error;
  if (!ReadFileStart(path, 8, head, error)) return {};
  if (head == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
  if (head.size() >= 3 && static_cast<unsigned char>(head[0]) == 0xFF &&
      static_cast<unsigned char>(head[1]) == 0xD8 && static_cast<unsigned char>(head[2]) == 0xFF) {
    return "image/jpeg";
  }
  return {};
}

// The image file for a material beside the model: the name itself, the name
// with .png or .jpg added, or for a name with an extension (skin.bmp) the
// name with it replaced; only PNG and JPEG files count. A name that holds a
// path separator is not looked up: images are taken from beside the model
// only.
std::string FindImage(const fs::path& dir, const std::string& name, std::string& mimeType) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    return {};
  }
  std::vector<std::string> candidates = {name, name + ".png", name + ".jpg"};
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    candidates.push_back(name.substr(0, dot) + ".png");
    candidates.push_back(name.substr(0, dot) + ".jpg");
  }
  for (const std::string& candidate : candidates) {
    const std::string path = (dir / candidate).string();
    if (!IsRegularFile(path)) continue;
    mimeType = ImageType(path);
    if (!mimeType.empty()) return path;
  }
  return {};
}

struct ImageSearch {
  std::vector<std::string> missing;  // material names without an image
  std::vector<std::string> unreadable;
};

void AttachImages(const Input& model, bool embed, GltfScene& scene, ImageSearch& search) {
  const fs::path modelPath(model.path);
  const fs::path dir = modelPath.has_parent_path() ? modelPath.parent_path() : fs::path(".");
  std::map<std::string, std::int32_t> imageOf;  // by path
  for (GltfMaterial& material : scene.materials) {
    std::string mimeType;
    const std::string path = FindImage(dir, material.written, mimeType);
    if (path.empty()) {
      search.missing.push_back(material.name);
      continue;
    }
    const auto known = imageOf.find(path);
    if (known != imageOf.end()) {
      material.image = known->second;
      continue;
    }
    GltfImage image;
    image.name = material.name;
    image.mimeType = mimeType;
    image.path = path;
    if (embed) {
      std::string error;
      if (!ReadWholeFileText(path, image.bytes, error)) {
        search.unreadable.push_back(error);
        search.missing.push_back(material.name);
        continue;
      }
    }
    material.image = static_cast<std::int32_t>(scene.images.size());
    imageOf.emplace(path, material.image);
    scene.images.push_back(std::move(image));
  }
}

// The image's URI relative to the .gltf's folder.
std::string ImageUri(const std::string& image, const std::string& output) {
  std::error_code ec;
  const fs::path outDir = fs::absolute(fs::path(output), ec).parent_path();
  const fs::path absolute = fs::absolute(fs::path(image), ec);
  fs::path relative = fs::relative(absolute, outDir, ec);
  if (ec || relative.empty()) relative = absolute;
  return PercentEncodePath(relative.generic_string());
}

void ReportMend(std::ostream& err, const std::string& file, const GltfMend& mend,
                const std::string& what) {
  if (mend.count == 0) return;
  err << "rigkit export: " << EscapeControls(file) << ':' << mend.firstLine + 1 << ": " << what
      << " (the first here)\n";
}

// animations: the files of the scene's animations, in its order.
void Report(const ExportCommandOptions& options, const std::vector<std::string>& animations,
            const GltfScene& scene, const GltfExportTally& tally, const ImageSearch& images,
            std::uint64_t bytes, std::uint64_t binBytes, bool glb, std::ostream& err) {
  std::ostringstream line;
  line << "rigkit export: wrote \"" << options.output << "\"";
  if (glb) {
    line << " (" << bytes << " bytes)";
  } else {
    line << " (" << bytes << " bytes of JSON";
    if (binBytes > 0) line << ", " << binBytes << " in its .bin";
    line << ")";
  }
  line << ": " << Counted(scene.nodes.size(), "node", "nodes") << ", "
       << Counted(scene.TriangleCount(), "triangle", "triangles") << ", "
       << Counted(scene.VertexCount(), "vertex", "vertices") << ", "
       << Counted(scene.materials.size(), "material", "materials") << " (" << scene.images.size()
       << " with an image), " << Counted(scene.animations.size(), "animation", "animations");
  if (!scene.animations.empty()) line << " at " << options.fps << " fps";
  err << EscapeControls(line.str()) << '\n';
  for (const GltfAnimation& a : scene.animations) {
    err << "rigkit export: animation \"" << EscapeControls(a.name)
        << "\": " << Counted(a.frames, "frame", "frames") << '\n';
  }
  if (!images.missing.empty()) {
    std::string names;
    for (std::size_t i = 0; i < images.missing.size() && i < 8; ++i) {
      names += (i > 0 ? ", \"" : "\"") + images.missing[i] + "\"";
    }
    if (images.missing.size() > 8) names += ", ...";
    err << "rigkit export: no texture for "
        << Counted(images.missing.size(), "material", "materials") << ": no PNG or JPEG file "
        << "beside the model named NAME, NAME.png or NAME.jpg (or, for NAME.EXT, NAME.png or "
           "NAME.jpg): "
        << EscapeControls(names) << '\n';
  }
  for (const std::string& error : images.unreadable) {
    err << "rigkit export: " << EscapeControls(error) << '\n';
  }
  const std::string& model = options.model;
  ReportMend(err, model, tally.normalsScaled,
             Counted(tally.normalsScaled.count, "normal", "normals") + " scaled to length 1");
  ReportMend(err, model, tally.normalsReplaced,
             Counted(tally.normalsReplaced.count, "zero normal", "zero normals") +
                 " given their triangle's normal");
  ReportMend(err, model, tally.weightsScaled,
             Counted(tally.weightsScaled.count, "vertex line's", "vertex lines'") +
                 " weights scaled to add up to 1");
  ReportMend(err, model, tally.weightsNotPositive,
             Counted(tally.weightsNotPositive.count, "vertex line", "vertex lines") +
                 " with weights adding up to zero or less bound to the first field's node with "
                 "weight 1");
  ReportMend(err, model, tally.linksDropped,
             Counted(tally.linksDropped.count, "weight link", "weight links") +
                 " of zero or negative weight left out");
  ReportMend(err, model, tally.linksMerged,
             Counted(tally.linksMerged.count, "weight link", "weight links") +
                 " to a node already linked added to that link");
  ReportMend(err, model, tally.linksBeyondFour,
             Counted(tally.linksBeyondFour.count, "vertex line", "vertex lines") +
                 " with more than four weight links (JOINTS_1 and WEIGHTS_1 hold the rest)");
  ReportMend(err, model, tally.parentsMadeRoots,
             Counted(tally.parentsMadeRoots.count, "node", "nodes") +
                 " whose parent names no node or closes a loop made roots");
  if (tally.noBasePose) {
    err << "rigkit export: " << EscapeControls(model)
        << ": no base pose (no skeleton frame): every node at the origin, unturned\n";
  } else {
    ReportMend(err, model, tally.nodesUnposed,
               Counted(tally.nodesUnposed.count, "node", "nodes") +
                   " the base pose leaves out kept at the origin, unturned");
  }
  ReportMend(
      err, model, tally.namesReencoded,
      Counted(tally.namesReencoded.count, "name", "names") + " not in UTF-8 read as Latin-1");
  if (tally.cutTriangleLines > 0) {
    GltfMend cut;
    cut.Add(tally.cutTriangleLine);
    ReportMend(
        err, model, cut,
        "a cut last triangle of " + Counted(tally.cutTriangleLines, "line", "lines") + " left out");
  }
  for (std::size_t k = 0; k < tally.posesCarried.size(); ++k) {
    const GltfMend& carried = tally.posesCarried[k];
    ReportMend(err, animations[k], carried,
               Counted(carried.count, "pose", "poses") +
                   " a frame leaves out kept from the frame before (the first frame: the model's "
                   "base pose)");
  }
}

// Folder names from the file's own folder outwards, of its path made
// absolute (so that "walk.smd" and "../x/walk.smd" compare as folders).
std::vector<std::string> FoldersOutwards(const std::string& path) {
  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(path), ec).lexically_normal().parent_path();
  std::vector<std::string> names;
  for (; folder.has_relative_path(); folder = folder.parent_path()) {
    names.push_back(folder.filename().string());
  }
  return names;
}

// What tells the files of one stem apart: the folder name at the nearest
// level where all differ; else the fewest nearest levels, joined by "-";
// empty when their folders are one.
std::vector<std::string> FolderLabels(const std::vector<std::string>& paths) {
  std::vector<std::vector<std::string>> folders;
  std::size_t depth = 0;
  for (const std::string& path : paths) {
    folders.push_back(FoldersOutwards(path));
    depth = std::max(depth, folders.back().size());
  }
  const auto distinct = [](std::vector<std::string> labels) {
    std::sort(labels.begin(), labels.end());
    return std::adjacent_find(labels.begin(), labels.end()) == labels.end() &&
           std::find(labels.begin(), labels.end(), std::string()) == labels.end();
  };
  const auto at = [&](std::size_t file, std::size_t level) {
    return level < folders[file].size() ? folders[file][level] : std::string();
  };
  std::vector<std::string> labels(paths.size());
  for (std::size_t level = 0; level < depth; ++level) {
    for (std::size_t i = 0; i < paths.size(); ++i) labels[i] = at(i, level);
    if (distinct(labels)) return labels;
  }
  for (std::size_t levels = 2; levels <= depth; ++levels) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::string label;
      for (std::size_t level = levels; level-- > 0;) {
        const std::string name = at(i, level);
        if (name.empty()) continue;
        if (!label.empty()) label += '-';
        label += name;
      }
      labels[i] = label;
    }
    if (distinct(labels)) return labels;
  }
  return std::vector<std::string>(paths.size());
}

// Each animation's glTF name: its file's stem; animations of one stem are
// told apart by folder (walk-hd, walk-ld), as batch names its outputs, with
// a note; a name still taken gets -2, -3, ...
std::vector<std::string> AnimationNames(const std::vector<std::string>& paths, std::ostream& err) {
  std::vector<std::string> names;
  bool reencoded = false;
  for (const std::string& path : paths) names.push_back(NameAsUtf8(Stem(path), reencoded));
  std::map<std::string, std::vector<std::size_t>> byStem;
  for (std::size_t k = 0; k < names.size(); ++k) byStem[names[k]].push_back(k);
  for (const auto& [stem, files] : byStem) {
    if (files.size() < 2) continue;
    std::vector<std::string> group;
    for (const std::size_t k : files) group.push_back(paths[k]);
    const std::vector<std::string> labels = FolderLabels(group);
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!labels[i].empty()) names[files[i]] = stem + "-" + NameAsUtf8(labels[i], reencoded);
    }
  }
  std::set<std::string> taken;
  for (std::string& name : names) {
    const std::string base = name;
    for (int n = 2; !taken.insert(name).second; ++n) name = base + "-" + std::to_string(n);
  }
  for (const auto& [stem, files] : byStem) {
    if (files.size() < 2) continue;
    std::string note;
    for (const std::size_t k : files) {
      note += (note.empty() ? "\"" : ", \"") + paths[k] + "\" as \"" + names[k] + "\"";
    }
    err << "rigkit export: note: " << files.size() << " animations are called \"" << stem
        << "\", so each is named by its folder: " << EscapeControls(note) << '\n';
  }
  return names;
}

bool WriteOutputs(const ExportCommandOptions& options, const GltfScene& scene, bool glb,
                  const std::string& binPath, std::uint64_t& bytes, std::uint64_t& binBytes,
                  std::ostream& err) {
  const std::string generator = std::string("rigkit ") + kVersion;
  std::string error;
  if (glb) {
    std::string file;
    try {
      file = WriteGlb(scene, generator);
    } catch (const std::length_error&) {
      err << "rigkit export: the model would make a .glb of more than 4 GiB, the most one holds; "
             "write a .gltf instead\n";
      return false;
    }
    bytes = file.size();
    if (!WriteFileReplacing(options.output, file, error)) {
      err << "rigkit export: " << EscapeControls(error) << '\n';
      return false;
    }
    return true;
  }
  std::vector<std::string> uris;
  for (const GltfImage& image : scene.images) uris.push_back(ImageUri(image.path, options.output));
  const GltfText text =
      WriteGltf(scene, generator, PercentEncodePath(fs::path(binPath).filename().string()), uris);
  bytes = text.json.size();
  binBytes = text.bin.size();
  // The .gltf and its .bin appear together or not at all.
  StagedOutputs outputs;
  const bool written = (text.bin.empty() || outputs.AddInPlace(binPath, text.bin, error)) &&
                       outputs.AddInPlace(options.output, text.json, error) &&
                       outputs.Commit(error);
  if (!written) err << "rigkit export: " << EscapeControls(error) << '\n';
  return written;
}

}  // namespace

int RunExport(const ExportCommandOptions& options, std::ostream& err) {
  const std::string extension = Lower(fs::path(options.output).extension().string());
  const bool glb = extension == ".glb";
  if (!glb && extension != ".gltf") {
    err << "rigkit export: the output \"" << EscapeControls(options.output)
        << "\" must end in .glb (one binary file) or .gltf (JSON with a .bin beside it)\n";
    return 2;
  }
  if (!std::isfinite(options.fps) || !(options.fps > 0) || options.fps > 1000) {
    err << "rigkit export: --fps takes a number of frames a second above 0, at most 1000\n";
    return 2;
  }
  if (!std::isfinite(options.scale) || !(options.scale > 0)) {
    err << "rigkit export: --scale takes a finite number above 0\n";
    return 2;
  }
  const std::string binPath =
      glb ? std::string() : fs::path(options.output).replace_extension(".bin").string();
  std::vector<std::string> inputs = {options.model};
  inputs.insert(inputs.end(), options.animations.begin(), options.animations.end());
  for (const std::string& input : inputs) {
    for (const std::string& out : {options.output, binPath}) {
      if (!out.empty() && SameFile(input, out)) {
        err << "rigkit export: \"" << EscapeControls(out) << "\" is the input file \""
            << EscapeControls(input) << "\"; write the export to another file\n";
        return 2;
      }
    }
  }

  Input model;
  if (const int status = Prepare(options.model, true, options.strict, model, err)) return status;
  std::vector<Input> animations(options.animations.size());
  for (std::size_t k = 0; k < animations.size(); ++k) {
    if (const int status =
            Prepare(options.animations[k], false, options.strict, animations[k], err)) {
      return status;
    }
  }

  // Every animation of another skeleton is named in one run, as match names it.
  const NodeList modelNodes = ReadNodeList(model.document);
  std::vector<const Input*> fitting;
  std::size_t misfits = 0;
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

  bool reencoded = false;
  const SmdSource modelSource{NameAsUtf8(Stem(options.model), reencoded), &model.document,
                              model.Written()};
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
    const std::string& file = result.source == 0 ? model.path : fitting[result.source - 1]->path;
    err << "rigkit export: " << EscapeControls(file);
    if (result.line != kNoLine) err << ':' << result.line + 1;
    err << ": " << EscapeControls(result.message) << "; nothing was written\n";
    return 1;
  }

  ImageSearch images;
  AttachImages(model, glb, result.scene, images);
  std::uint64_t bytes = 0, binBytes = 0;
  if (!WriteOutputs(options, result.scene, glb, binPath, bytes, binBytes, err)) return 2;
  Report(options, fittingPaths, result.scene, result.tally, images, bytes, binBytes, glb, err);
  return 0;
}

}  // namespace rigport
