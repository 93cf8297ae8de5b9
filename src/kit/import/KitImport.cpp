/*
 * Runs the import command from options to exit code: reads the glTF, builds the model, writes one
 * .smd for it and one for each animation, then checks the texts it wrote. All output text is made
 * in memory and its paths are compared with the input files before any folder or file is created,
 * so earlier failures leave nothing to undo. Code 2 stands for command-line and file trouble, 1
 * for a refused glTF or a flagged result, 0 for success. Messages and reports all go to err.
 */
#include "kit/import/KitImport.hpp"

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>

#include "base/Console.hpp"
#include "base/Paths.hpp"
#include "kit/check/SmdCheck.hpp"
#include "kit/files/InputFiles.hpp"
#include "kit/files/OutputFiles.hpp"
#include "kit/import/GltfLoad.hpp"
#include "kit/import/SmdFromGltf.hpp"
#include "kit/import/SmdImportText.hpp"

namespace rigport {
namespace {

namespace fs = std::filesystem;

// An animation's name as a file name: no folders, no control bytes, no
// leading dot.
std::string FileStem(const std::string& name) {
  std::string stem = name;
  for (char& c : stem) {
    // Compared as unsigned, so that bytes of 0x80 and up, as in UTF-8 names, are not taken for
    // control bytes where char is signed.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
  }
  // The limit is in bytes and applies before place adds a suffix or the extension. An empty name
  // ends up as "animation".
  if (stem.size() > 100) stem.resize(100);
  if (!stem.empty() && stem.front() == '.') stem.front() = '_';
  return stem.empty() ? "animation" : stem;
}

// One file to be written. The text stays in memory after writing, because the final check reads it
// from here and not from disk.
struct Output {
  std::string path;
  std::string bytes;
  std::string what;  // for the report
};

// Folds ASCII letters only, leaving other bytes alone; place uses it to compare file names.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// dir and the folders above it that are missing, made from the top down;
// made gets each folder this call made, so that a failure can take back
// exactly those and never one that was there before.
bool MakeFolders(const fs::path& dir, std::vector<fs::path>& made, std::error_code& ec) {
  // Gathered from the deepest folder up. If only out exists and dir is out/a/b, missing holds
  // out/a/b and out/a, and the reversed loop below creates out/a first.
  std::vector<fs::path> missing;
  for (fs::path folder = dir; !folder.empty(); folder = folder.parent_path()) {
    if (fs::is_directory(folder, ec)) break;
    missing.push_back(folder);
    // A root folder is its own parent, so without this the loop would never end when the root
    // cannot be found.
    if (folder == folder.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // A false result without an error means that the folder is already there, as when "out/"
    // follows "out". It is not added to made, as this call did not create it.
    if (fs::create_directory(*it, ec)) {
      made.push_back(*it);
    } else if (ec) {
      return false;
    }
  }
  return fs::is_directory(dir, ec);
}

// The folders of MakeFolders, deepest first, each only while it is empty:
// one that something else wrote into stays.
void RemoveEmptyFolders(const std::vector<fs::path>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    // The error is dropped on purpose: fs::remove fails on a folder that is not empty, and that
    // failure is what keeps it.
    std::error_code ec;
    fs::remove(*it, ec);
  }
}

// Every output or none.
bool WriteOutputs(const std::vector<Output>& outputs, std::string& error) {
  StagedOutputs staged;
  for (const Output& out : outputs) {
    // Commit is reached only when every output has been staged; the first failure returns before
    // it.
    if (!staged.Add(out.path, out.bytes, error)) return false;
  }
  return staged.Commit(error);
}

}  // namespace

int RunImport(const ImportCommandOptions& options, std::ostream& err) {
  const std::string& in = options.input;
  if (!std::isfinite(options.fps) || !(options.fps > 0) || options.fps > 1000) {
    err << "rigkit import: --fps takes a number of frames a second above 0, at most 1000\n";
    return 2;
  }
  std::string bytes, error;
  if (!ReadWholeFileText(in, bytes, error)) {
    err << "rigkit import: " << EscapeControls(error) << '\n';
    return 2;
  }
  const fs::path inPath(in);
  // A bare file name has no parent, so "." stands in. The result serves both for the buffer URIs
  // and as the default output folder.
  const std::string baseDir = inPath.has_parent_path() ? inPath.parent_path().string() : ".";
  LoadedGltf gltf;
  GltfRefusal refusal;
  // For faults in the glTF itself. Both uses come before any folder is made, which is what makes
  // "nothing was written" true.
  auto refuse = [&](const GltfRefusal& r) {
    err << "rigkit import: " << EscapeControls(in) << ": "
        << (r.pointer.empty() ? "" : EscapeControls(r.pointer) + ": ") << EscapeControls(r.message)
        << "; nothing was written\n";
    return 1;
  };
  if (!LoadGltf(bytes, baseDir, ReadWholeFileText, gltf, refusal)) return refuse(refusal);
  SmdImportSettings settings;
  settings.fps = options.fps;
  settings.scene = options.scene;
  settings.skin = options.skin;
  SmdImport model;
  SmdImportFailure failure;
  if (!BuildSmdImport(gltf, settings, model, failure)) {
    // A failure caused by the options rather than the file is reported without the file's name and
    // with code 2.
    if (failure.commandLine) {
      err << "rigkit import: " << EscapeControls(failure.refusal.message) << '\n';
      return 2;
    }
    return refuse(failure.refusal);
  }

  // The files, named after the input and the animations, each name once.
  const fs::path dir = options.outputDir.empty() ? fs::path(baseDir) : fs::path(options.outputDir);
  std::vector<Output> outputs;
  std::set<std::string> taken;
  std::vector<std::string> notes = model.notes;
  // Gives each output a path of its own. Names are compared without case, since "Walk.smd" and
  // "walk.smd" are one file on some file systems: animations "Hit", "hit" and "hit" become Hit,
  // hit_2 and hit_3.
  auto place = [&](const std::string& stem) {
    std::string name = stem;
    for (int k = 2; taken.count(Lower(name)) != 0; ++k) name = stem + "_" + std::to_string(k);
    taken.insert(Lower(name));
    return (dir / (name + ".smd")).string();
  };
  std::uint64_t linksCut = 0;
  // The model takes its name first, so an animation called like the input file is the one that
  // gets a suffix. Writing the text also sets linksCut, which the note below depends on.
  outputs.push_back({place(inPath.stem().string()), WriteSmdModelText(model, linksCut), ""});
  {
    std::string& what = outputs.back().what;
    what = std::to_string(model.nodes.size()) + " nodes, " +
           std::to_string(model.triangles.size()) + " triangles, " +
           std::to_string(model.materials.size()) + " materials";
  }
  if (linksCut > 0) {
    notes.push_back(std::to_string(linksCut) +
                    " weight links left out, the lightest of vertex lines that would pass "
                    "rigport's 255 characters (the rest scaled to add up to 1)");
  }
  // A stream prints 30 as "30", where std::to_string would give "30.000000".
  std::ostringstream fps;
  fps << options.fps;
  for (const SmdImportAnimation& animation : model.animations) {
    const std::string stem = FileStem(animation.name);
    const std::string path = place(stem);
    // Compares the final name with the original, and so notices changes made by FileStem as well
    // as suffixes added by place.
    if (fs::path(path).stem().string() != animation.name) {
      notes.push_back("animation \"" + animation.name + "\" written as \"" +
                      fs::path(path).filename().string() + "\"");
    }
    outputs.push_back({path, WriteSmdAnimationText(model, animation),
                       std::to_string(animation.frames) + " frames at " + fps.str() + " fps"});
  }
  // Buffer files count as inputs too. The comparison has to come before writing, or an output
  // could replace the very file it was made from.
  std::vector<std::string> inputs = {in};
  inputs.insert(inputs.end(), gltf.bufferFiles.begin(), gltf.bufferFiles.end());
  for (const Output& out : outputs) {
    for (const std::string& input : inputs) {
      if (SameFile(input, out.path)) {
        err << "rigkit import: \"" << EscapeControls(out.path) << "\" is the input file \""
            << EscapeControls(input) << "\"; import into another folder (-o OUTDIR)\n";
        return 2;
      }
    }
  }
  std::vector<fs::path> made;
  // Without an output folder the files go beside the input, in a folder that must exist since the
  // input was read from it.
  if (!options.outputDir.empty()) {
    std::error_code ec;
    if (!MakeFolders(dir, made, ec)) {
      RemoveEmptyFolders(made);
      err << "rigkit import: cannot make the folder \"" << EscapeControls(dir.string())
          << "\": " << ec.message() << '\n';
      return 2;
    }
  }
  if (!WriteOutputs(outputs, error)) {
    // Takes back the folders made for this run, so that a failed write leaves no empty ones
    // behind.
    RemoveEmptyFolders(made);
    err << "rigkit import: " << EscapeControls(error) << "; nothing was written\n";
    return 2;
  }
  for (const Output& out : outputs) {
    err << "rigkit import: wrote \"" << EscapeControls(out.path) << "\" (" << out.what << ")\n";
  }
  for (const std::string& note : notes) {
    err << "rigkit import: " << EscapeControls(in) << ": " << EscapeControls(note) << '\n';
  }
  // What rigport will refuse or cut, as `rigkit check` says it. Weight
  // links past the first are the one loss every skinned import has: said,
  // but no failure.
  bool flagged = false;
  for (const Output& out : outputs) {
    const CheckResult check = CheckSmd(out.bytes, out.path);
    for (const Problem& p : check.problems) {
      // Notes are neither shown nor counted. Warnings about several weights are shown but leave
      // flagged as it is.
      if (p.severity == Severity::Note) continue;
      if (p.code != ProblemCode::SeveralWeights) flagged = true;
      err << EscapeControls(out.path) << ':' << p.line << ": " << SeverityName(p.severity) << ": "
          << EscapeControls(p.message) << " [" << ProblemCodeName(p.code) << "]\n";
    }
  }
  // The files stay on disk even when this returns 1; the code only says that the check found
  // something.
  return flagged ? 1 : 0;
}

}  // namespace rigport
