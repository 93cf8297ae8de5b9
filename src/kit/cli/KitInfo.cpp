/*
 * Shows what rigport makes of each file, as a table or as one JSON document. RunInfo gets a
 * RigportReading per file from ReadFixedAsRigport and hands it to PrintTable or FileJson; both
 * take the derived figures from FiguresOf, so the two forms agree. A reading carries two verdicts:
 * asStored for the file as it lies on disk and fixed for the file once mended. Both are shown, but
 * the fixed one alone decides between status 0 and 1.
 */
#include "kit/cli/KitInfo.hpp"

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/Console.hpp"
#include "kit/files/InputFiles.hpp"
#include "kit/files/KitText.hpp"
#include "model/ContainerBytes.hpp"
#include "text/RealToText.hpp"

namespace rigport {
namespace {

using Json = nlohmann::ordered_json;

// The limits a count meets in rigport (model/ContainerBytes.hpp).
constexpr std::uint32_t kMaxMaterialList = kMaterialListSize - 1;

std::string_view KindName(SmdKind kind) {
  return kind == SmdKind::Model ? "model" : "animation";
}

// A coordinate as the mesh text writes it at scale 1.
std::string CoordinateText(float value) {
  char text[kNumberTextCapacity];
  return std::string(text, RealToText(static_cast<double>(value), text));
}

// The same digits as a JSON number (a value beyond the float range is null).
Json CoordinateJson(float value) {
  // Parses the written text back instead of widening the float, which would bring out its binary
  // tail: 0.1f as a double is 0.100000001490116...
  return std::strtod(CoordinateText(value).c_str(), nullptr);
}

Json PointJson(Vector3 p) {
  return Json::array({CoordinateJson(p.x), CoordinateJson(p.y), CoordinateJson(p.z)});
}

std::string PointText(Vector3 p) {
  return CoordinateText(p.x) + " " + CoordinateText(p.y) + " " + CoordinateText(p.z);
}

Json LimitsJson() {
  return {
      {"nodes", kMaxCount},         {"triangles", kMaxTriangles},        {"vertices", kMaxCount},
      {"materials", kMaxMaterials}, {"material_list", kMaxMaterialList}, {"poses", kMaxCount},
      {"frames", kMaxCount}};
}

// The counts depend on Readable(), while the poses and the material list figures depend on the
// fixed verdict. The reason fields are present only when their verdict is a refusal.
Json FileJson(const std::string& file, const RigportReading& reading) {
  Json entry;
  AddName(entry, "file", file);
  entry["kind"] = KindName(reading.kind);
  const bool model = reading.kind == SmdKind::Model;
  if (reading.Readable()) {
    const SmdFigures figures = FiguresOf(reading);
    entry["nodes"] = reading.nodeCount;
    entry["roots"] = figures.roots;
    entry["triangles"] = reading.triangles.size();
    entry["vertices"] = reading.vertices.size();
    entry["materials"] = reading.materialNames.size();
    entry["frames"] = reading.frameCount;
    entry["bound_nodes"] = figures.boundNodes;
    entry["bounds"] = figures.hasBounds
                          ? Json{{"min", PointJson(figures.min)}, {"max", PointJson(figures.max)}}
                          : Json(nullptr);
  } else {
    // Keeps the same keys in an unreadable entry, as null, so a reader can tell "not known" from a
    // count of 0. A key added to the branch above belongs in this list too.
    for (const char* key : {"nodes", "roots", "triangles", "vertices", "materials", "frames",
                            "bound_nodes", "bounds"}) {
      entry[key] = nullptr;
    }
  }
  entry["refused_as_is"] = reading.asStored.refused;
  if (reading.asStored.refused) entry["refused_as_is_reason"] = reading.asStored.detail;
  entry["refused"] = reading.fixed.refused;
  if (reading.fixed.refused) {
    entry["reason"] = reading.fixed.detail;
  } else {
    entry["poses"] = FiguresOf(reading).poses;
    if (model) {
      entry["material_list_length"] = reading.materialListLength;
      entry["material_names_cut"] = reading.materialNamesCut;
    }
  }
  entry["limits"] = LimitsJson();
  return entry;
}

// One row: a label, a number right-aligned, its limit and a remark.
void Row(std::ostream& out, std::string_view label, std::uint64_t value, std::uint64_t limit,
         std::string_view remark) {
  // The row is built in a stream of its own, so its alignment settings do not stay on out and its
  // trailing spaces can be cut before it is written.
  std::ostringstream line;
  line << "  " << std::left << std::setw(15) << label << std::right << std::setw(6) << value;
  // A limit of 0 means there is none to show. Both branches fill nine columns, " / " and six or
  // three spaces and six, so the remarks line up.
  if (limit > 0) {
    line << " / " << std::left << std::setw(6) << limit;
  } else {
    line << "   " << std::setw(6) << "";
  }
  if (!remark.empty()) line << "  " << remark;
  std::string text = line.str();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  out << text << '\n';
}

void TextRow(std::ostream& out, std::string_view label, const std::string& text) {
  out << "  " << std::left << std::setw(15) << label << text << '\n';
}

// PrintTable gets here only for a Readable() reading; for others it gives the reason of the fixed
// verdict and stops before this row.
std::string AsStoredText(const RigportReading& reading) {
  if (!reading.asStored.refused) return "rigport reads it as it is";
  return "rigport refuses it as it is (rigkit fix mends it): " +
         EscapeControls(reading.asStored.detail);
}

void PrintTable(const std::string& file, const RigportReading& reading, std::ostream& out) {
  out << EscapeControls(file) << '\n';
  TextRow(out, "kind", std::string(KindName(reading.kind)));
  if (!reading.Readable()) {
    TextRow(
        out, "refused",
        "rigport refuses it even as rigkit fix makes it: " + EscapeControls(reading.fixed.detail));
    return;
  }
  const SmdFigures figures = FiguresOf(reading);
  const bool model = reading.kind == SmdKind::Model;
  Row(out, "nodes", reading.nodeCount, kMaxCount, "");
  Row(out, "roots", figures.roots, 0, "parent -1");
  if (model) {
    Row(out, "triangles", reading.triangles.size(), kMaxTriangles, "");
    Row(out, "vertices", reading.vertices.size(), kMaxCount,
        "welded, as the mesh text counts them");
    Row(out, "materials", reading.materialNames.size(), kMaxMaterials, "distinct names");
    std::string remark = "characters, each name and a \"|\"";
    if (reading.materialNamesCut > 0) {
      remark += "; " + std::to_string(reading.materialNamesCut) + " names cut or left out";
    }
    Row(out, "material list", reading.materialListLength, kMaxMaterialList, remark);
    // A model's frames are shown without a limit; the animation branch below sets frames and poses
    // against kMaxCount.
    Row(out, "frames", reading.frameCount, 0, "the base pose");
    Row(out, "bound nodes", figures.boundNodes, 0, "distinct nodes the welded vertices bind");
    if (figures.hasBounds) {
      TextRow(out, "bounds min", PointText(figures.min));
      TextRow(out, "bounds max", PointText(figures.max));
    } else {
      TextRow(out, "bounds", "none (no vertices)");
    }
  } else {
    Row(out, "frames", reading.frameCount, kMaxCount, "");
    Row(out, "poses", figures.poses, kMaxCount, "frames x nodes");
  }
  TextRow(out, "as stored", AsStoredText(reading));
}

}  // namespace

// Works from the tables alone and accepts empty ones: without vertices hasBounds stays false and
// min and max stay zero, so callers must test hasBounds before showing them.
SmdFigures FiguresOf(const RigportReading& reading) {
  SmdFigures figures;
  for (const std::int32_t parent : reading.parents) figures.roots += parent == -1;
  std::bitset<256> bound;
  // One bit per node, so a node bound by many vertices counts once: bones 0, 0 and 3 give 2.
  // bitset::set throws for an index of 256 or more, so bone has to stay below that.
  for (const VertexRecord& v : reading.vertices) bound.set(v.bone);
  figures.boundNodes = static_cast<std::uint32_t>(bound.count());
  // Widened before the multiplication so that the product is 64 bits wide: 70000 frames of 70000
  // nodes make 4900000000, more than 32 bits hold.
  figures.poses = std::uint64_t{reading.frameCount} * reading.nodeCount;
  if (!reading.vertices.empty()) {
    figures.hasBounds = true;
    // Starts from a real vertex, not from zero: a model lying between x 5 and x 9 would otherwise
    // get 0 as its least x.
    figures.min = figures.max = reading.vertices.front().position;
    for (const VertexRecord& v : reading.vertices) {
      const Vector3 p = v.position;
      figures.min = {std::min(figures.min.x, p.x), std::min(figures.min.y, p.y),
                     std::min(figures.min.z, p.z)};
      figures.max = {std::max(figures.max.x, p.x), std::max(figures.max.y, p.y),
                     std::max(figures.max.z, p.z)};
    }
  }
  return figures;
}

int RunInfo(const InfoOptions& options, std::ostream& out, std::ostream& err) {
  bool unreadable = false;
  bool refused = false;
  bool first = true;
  Json files = Json::array();
  for (const std::string& file : options.files) {
    RigportReading reading;
    {
      // The inner block frees the file's bytes before anything is printed or the next file is
      // read. The reading outlives them, so it must hold nothing that points into them.
      FileBuffer bytes;
      std::string error;
      if (!ReadWholeFile(file, bytes, error)) {
        err << "rigkit info: " << EscapeControls(error) << '\n';
        unreadable = true;
        // Leaves first as it is, so a file that could not be read causes no blank line above the
        // first table.
        continue;
      }
      reading = ReadFixedAsRigport(bytes, file);
    }
    refused |= reading.fixed.refused;
    if (options.json) {
      files.push_back(FileJson(file, reading));
      continue;
    }
    if (!first) out << '\n';
    first = false;
    PrintTable(file, reading, out);
  }
  if (options.json) {
    // Bytes that are not UTF-8 (in rigport's line; a name has file_bytes too) are replaced.
    const Json document = {{"files", files}};
    out << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  }
  out.flush();
  // An unreadable file outranks a refused one, so 2 is returned when both occur.
  if (unreadable) return 2;
  return refused ? 1 : 0;
}

}  // namespace rigport
