/*
 * Turns the results of a finished export into lines on the given stream. ReportExport sets the
 * order: the summary from WrittenLine, the animations with their frame counts, the image problems,
 * then the mends. ReportMends words each kind of mend and hands it to ReportMend, which drops
 * those that never happened and adds the file and line. Text that comes from files or the command
 * line goes through EscapeControls before it is written, so control characters in a name don't
 * reach the terminal raw.
 */
#include "kit/gltf/ExportReport.hpp"

#include <sstream>

#include "base/Console.hpp"
#include "kit/files/KitText.hpp"

namespace rigport {
namespace {

// "rigkit export: wrote "OUT" (N bytes): N nodes, ...", not yet escaped.
std::string WrittenLine(const ExportCommandOptions& options, const GltfScene& scene,
                        const ExportSize& size) {
  // Built as one string so that the caller can escape the whole line at once, the output path
  // included.
  std::ostringstream line;
  line << "rigkit export: wrote \"" << options.output << "\"";
  if (size.glb) {
    line << " (" << size.bytes << " bytes)";
  } else {
    line << " (" << size.bytes << " bytes of JSON";
    // A .gltf without binary data gets no mention of a .bin: the line then ends at "bytes of
    // JSON)".
    if (size.binBytes > 0) line << ", " << size.binBytes << " in its .bin";
    line << ")";
  }
  line << ": " << Counted(scene.nodes.size(), "node", "nodes") << ", "
       << Counted(scene.TriangleCount(), "triangle", "triangles") << ", "
       << Counted(scene.VertexCount(), "vertex", "vertices") << ", "
       << Counted(scene.materials.size(), "material", "materials") << " (" << scene.images.size()
       << " with an image), " << Counted(scene.animations.size(), "animation", "animations");
  // The rate says nothing about a model exported without animations, so it is left off there.
  if (!scene.animations.empty()) line << " at " << options.fps << " fps";
  return line.str();
}

// The count covers all the missing materials, but the list stops at eight names: ten missing give
// "10 materials", eight quoted names and ", ...".
void ReportImages(const ImageSearch& images, std::ostream& err) {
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
  // These are images that were found but could not be read for embedding. AttachImages puts their
  // materials in missing as well, so they are already counted above and the reason follows here.
  for (const std::string& error : images.unreadable) {
    err << "rigkit export: " << EscapeControls(error) << '\n';
  }
}

// Lines are kept counted from 0 and shown from 1, so a firstLine of 41 prints as 42. Callers may
// pass a mend with a count of zero, which prints nothing. The text in what is written unescaped,
// so it must hold no names taken from a file.
void ReportMend(std::ostream& err, const std::string& file, const GltfMend& mend,
                const std::string& what) {
  if (mend.count == 0) return;
  err << "rigkit export: " << EscapeControls(file) << ':' << mend.firstLine + 1 << ": " << what
      << " (the first here)\n";
}

// The mends of the model come first, against the model's path; those of the animations follow,
// each against its own file. animations must have an entry for each element of tally.posesCarried,
// as both are read with the same index.
void ReportMends(const ExportCommandOptions& options, const std::vector<std::string>& animations,
                 const GltfExportTally& tally, std::ostream& err) {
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
  // Without a base pose no node was posed at all, so one general line stands in for the count of
  // unposed nodes.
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
  // The tally has a number of left-over lines and one position here, not a GltfMend, so one is
  // made to reuse ReportMend's format. The number goes into the text: two lines give "a cut last
  // triangle of 2 lines left out".
  if (tally.cutTriangleLines > 0) {
    GltfMend cut;
    cut.Add(tally.cutTriangleLine);
    ReportMend(
        err, model, cut,
        "a cut last triangle of " + Counted(tally.cutTriangleLines, "line", "lines") + " left out");
  }
  // The count is of node and frame pairs: two nodes left out of three frames make 6 poses.
  for (std::size_t k = 0; k < tally.posesCarried.size(); ++k) {
    const GltfMend& carried = tally.posesCarried[k];
    ReportMend(err, animations[k], carried,
               Counted(carried.count, "pose", "poses") +
                   " a frame leaves out kept from the frame before (the first frame: the model's "
                   "base pose)");
  }
}

}  // namespace

void ReportExport(const ExportCommandOptions& options, const std::vector<std::string>& animations,
                  const GltfScene& scene, const GltfExportTally& tally, const ImageSearch& images,
                  const ExportSize& size, std::ostream& err) {
  // Escaping comes before the newline is added, so the line's own ending is not escaped with it.
  err << EscapeControls(WrittenLine(options, scene, size)) << '\n';
  for (const GltfAnimation& a : scene.animations) {
    err << "rigkit export: animation \"" << EscapeControls(a.name)
        << "\": " << Counted(a.frames, "frame", "frames") << '\n';
  }
  ReportImages(images, err);
  ReportMends(options, animations, tally, err);
}

}  // namespace rigport
