/*
 * Reads the triangles of an SMD document into one glTF primitive per material. A first pass
 * numbers the materials and counts their triangles, which sizes the builders; a second reads three
 * corners at a time, mends their normals and hands them to their material's builder. A corner line
 * goes through a quick reading and, where that declines, through a word-by-word one that also
 * takes weight links. The corners and the split words are reused from line to line, so a reading
 * has to clear the links before it appends any.
 */
#include "kit/gltf/GltfMesh.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/Context.hpp"
#include "kit/gltf/GltfPrimitiveBuilder.hpp"
#include "kit/gltf/GltfSmdReading.hpp"
#include "text/Lines.hpp"

namespace rigport {
namespace {

// The validator's sum of a vertex's weights: in float, component by
// component across the sets (JOINTS_0.x, JOINTS_1.x, ..., JOINTS_0.y, ...).
float WeightSumAsRead(const std::vector<std::pair<std::uint32_t, float>>& links) {
  // Float addition rounds at each step, so the order changes the result. Six links are added as 0,
  // 4, 1, 5, 2, 3.
  float sum = 0;
  for (std::size_t c = 0; c < 4; ++c) {
    for (std::size_t k = c; k < links.size(); k += 4) sum += links[k].second;
  }
  return sum;
}

// Weights scaled to add up to 1, heaviest first, and then nudged so that the
// float sum the validator forms is within 1e-7 a weight of 1 (it allows 2e-7).
void NormaliseWeights(std::vector<std::pair<std::uint32_t, float>>& links, double total) {
  // The total must be above zero; ReadLinks passes the sum of the positive weights it kept. The
  // division is done in double and rounded once to a float.
  for (auto& link : links) {
    link.second = static_cast<float>(static_cast<double>(link.second) / total);
  }
  // Stable, so that links of equal weight keep the order they had on the line.
  std::stable_sort(links.begin(), links.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  while (!links.empty() && links.back().second == 0) links.pop_back();
  if (links.size() == 1) links[0].second = 1;
  const double allowed = 1e-7 * static_cast<double>(links.size());
  // The heaviest weight takes the whole error, as it changes least in proportion. Adding it rounds
  // again, so the sum is formed anew each round, eight times at most. Two links are allowed to be
  // off by 2e-7, three by 3e-7.
  for (int round = 0; round < 8 && links.size() > 1; ++round) {
    const double off = 1 - static_cast<double>(WeightSumAsRead(links));
    if (std::fabs(off) <= allowed) break;
    links[0].second = static_cast<float>(static_cast<double>(links[0].second) + off);
  }
}

// One vertex line read as a corner.
class CornerReader {
 public:
  CornerReader(const SmdDocument& doc, const SmdDocument* written,
               const GltfExportSettings& settings, GltfExportTally& tally)
      : doc_(doc), written_(written), settings_(settings), tally_(tally), index_(doc.nodes) {}

  // The vertex line's corner, but for the normal's mending (which needs the
  // whole triangle).
  void ReadCorner(std::uint32_t line, GltfCorner& corner) {
    if (ReadCornerFast(line, corner)) return;
    words_.Split(doc_.Text(line));
    const std::size_t count = words_.Count();
    if (count < 9) {
      RefuseExport(
          line,
          "a vertex line needs 9 fields (node, position x y z, normal x y z, u v); this one "
          "has " +
              std::to_string(count));
    }
    static const char* const kWhat[8] = {"position x", "position y", "position z", "normal x",
                                         "normal y",   "normal z",   "u",          "v"};
    float v[8];
    const WordPlace at{written_, line};
    // Field 0 is the node, so value k stands in field 1 + k: normal x, k = 3, is field 4.
    for (int k = 0; k < 8; ++k) v[k] = ReadNumber(words_, 1 + k, at, kWhat[k]);
    SetValues(v, line, corner);
    ReadLinks(line, corner);
  }

 private:
  // The usual vertex line in one pass: nine fields, the eight numbers in
  // plain digits, no weight links. False for anything else, which the
  // general reading then reads (or refuses) word by word.
  bool ReadCornerFast(std::uint32_t line, GltfCorner& corner) {
    std::string_view node;
    float v[8];
    bool more = false;
    // A line with anything after its ninth field is left to the general reading, since that may be
    // weight links.
    if (!ScanPlainFields(doc_.Text(line), doc_.bytes, node, v, 8, more) || more) return false;
    SetValues(v, line, corner);
    corner.links.clear();
    // The node is passed in as scanned: words_ still holds whichever line was split last, so
    // BindFirstField would bind to the wrong one here.
    BindTo(node, line, corner);
    return true;
  }

  void SetValues(const float (&v)[8], std::uint32_t line, GltfCorner& corner) {
    static const char* const kWhat[3] = {"position x", "position y", "position z"};
    for (int k = 0; k < 3; ++k) corner.position[k] = Scaled(v[k], settings_.scale, line, kWhat[k]);
    for (int k = 0; k < 3; ++k) corner.normal[k] = v[3 + k];
    corner.texcoord[0] = v[6];
    // glTF's v runs down the image, the SMD's up: 1 - v, rounded once.
    corner.texcoord[1] = static_cast<float>(1.0 - static_cast<double>(v[7]));
  }

  // Needs words_ to hold this line already split. Leaves at least one link in the corner,
  // whichever way it returns.
  void ReadLinks(std::uint32_t line, GltfCorner& corner) {
    corner.links.clear();
    const WordPlace at{written_, line};
    const VertexLinks links = words_.Count() > kLinkWords
                                  ? ReadVertexLinks(words_.Data(), words_.Count())
                                  : VertexLinks{};
    if (links.count == 0) {
      BindFirstField(line, corner);
      return;
    }
    double total = 0;
    for (std::uint32_t k = 0; k < links.count; ++k) {
      // Link k has its node at word kLinkWords + 2k and its weight in the word after. Every link
      // is read before any is dropped, so a bad number refuses the export even in a link whose
      // node is listed twice.
      const std::uint32_t node = NodeNamed(words_[kLinkWords + 2 * k], kLinkWords + 2 * k, index_,
                                           at, "weight link's node");
      const float weight = ReadNumber(words_, kLinkWords + 2 * k + 1, at, "weight");
      total += weight;
      corner.links.emplace_back(node, weight);
    }
    // The total still includes the negative weights: 0.5, 0.5 and -1 add up to 0, and the vertex
    // goes to its first field although two links are positive.
    if (!(total > 0)) {
      tally_.weightsNotPositive.Add(line);
      corner.links.clear();
      BindFirstField(line, corner);
      return;
    }
    // Only positive weights, one link a node.
    std::size_t kept = 0;
    // Compacts the list in place; kept never passes k, so no unread link is overwritten. Node and
    // weight pairs (3, 0.5), (5, 0), (3, 0.25), (7, 0.25) end as (3, 0.75), (7, 0.25), with one
    // link dropped and one merged.
    for (std::size_t k = 0; k < corner.links.size(); ++k) {
      const auto link = corner.links[k];
      if (!(link.second > 0)) {
        tally_.linksDropped.Add(line);
        continue;
      }
      bool merged = false;
      for (std::size_t j = 0; j < kept; ++j) {
        if (corner.links[j].first == link.first) {
          corner.links[j].second += link.second;
          tally_.linksMerged.Add(line);
          merged = true;
          break;
        }
      }
      if (!merged) corner.links[kept++] = link;
    }
    corner.links.resize(kept);
    // Summed again, as the total above counted the dropped links too. Weights 1.5 and -0.5 have a
    // total of 1 but a positive sum of 1.5, so the line is tallied as scaled and the one link left
    // gets weight 1.
    double positive = 0;
    for (const auto& link : corner.links) positive += link.second;
    if (std::fabs(positive - 1) > 1e-6) tally_.weightsScaled.Add(line);
    NormaliseWeights(corner.links, positive);
    // Counted after merging and dropping: five links of which two name the same node make four,
    // and are not tallied.
    if (corner.links.size() > 4) tally_.linksBeyondFour.Add(line);
  }

  void BindFirstField(std::uint32_t line, GltfCorner& corner) { BindTo(words_[0], line, corner); }

  void BindTo(std::string_view node, std::uint32_t line, GltfCorner& corner) {
    corner.links.emplace_back(
        NodeNamed(node, 0, index_, WordPlace{written_, line}, "vertex's node"), 1.0f);
  }

  const SmdDocument& doc_;
  const SmdDocument* written_;
  const GltfExportSettings& settings_;
  GltfExportTally& tally_;
  NodeIndex index_;
  LineWords words_;
};

// A normal of length 1 within 0.1 % stays as written; another is scaled to
// length 1, and a zero one takes the triangle's own normal.
void MendNormal(GltfCorner& corner, const GltfCorner (&triangle)[3], std::uint32_t line,
                GltfExportTally& tally) {
  // The corner is itself one of the triangle's three. Only positions are read from the triangle
  // and only the normal is written, so the corners can be mended in any order. The squares are
  // taken in double, where no finite float overflows or vanishes: the length is 0 only when all
  // three components are.
  const double x = corner.normal[0], y = corner.normal[1], z = corner.normal[2];
  const double length = std::sqrt(x * x + y * y + z * z);
  // A length of 1.0005 is left alone, one of 1.002 is scaled.
  if (std::fabs(length - 1) <= 1e-3) return;
  if (length > 0) {
    tally.normalsScaled.Add(line);
    corner.normal[0] = static_cast<float>(x / length);
    corner.normal[1] = static_cast<float>(y / length);
    corner.normal[2] = static_cast<float>(z / length);
    return;
  }
  tally.normalsReplaced.Add(line);
  double a[3], b[3];
  // The cross product of the edges from corner 0 to corners 1 and 2, so the order of the corners
  // decides which way it points: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1).
  for (int k = 0; k < 3; ++k) {
    a[k] = static_cast<double>(triangle[1].position[k]) - triangle[0].position[k];
    b[k] = static_cast<double>(triangle[2].position[k]) - triangle[0].position[k];
  }
  const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0]};
  const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (nl > 0 && std::isfinite(nl)) {
    for (int k = 0; k < 3; ++k) corner.normal[k] = static_cast<float>(n[k] / nl);
  } else {
    corner.normal[0] = 0;
    corner.normal[1] = 0;
    corner.normal[2] = 1;  // a degenerate triangle: any unit vector will do
  }
}

}  // namespace

// Expects scene.materials to be empty: a material's number is its place there, and the same number
// indexes triangleCount and the builders.
void ReadSceneMesh(const SmdDocument& doc, const SmdDocument* written,
                   const GltfExportSettings& settings, GltfScene& scene, GltfExportTally& tally) {
  // The materials first, in the order of first use, with their triangle
  // counts, so that each primitive's tables are allocated once.
  std::unordered_map<std::string_view, std::uint32_t> materialOf;
  std::vector<std::uint32_t> materialOfTriangle(doc.triangles.size());
  std::vector<std::uint32_t> triangleCount;
  std::string_view lastName;
  std::uint32_t lastMaterial = UINT32_MAX;
  for (std::size_t t = 0; t < doc.triangles.size(); ++t) {
    const std::uint32_t line = doc.triangles[t].materialLine;
    const std::string_view name = Trim(doc.Text(line));
    // A run of triangles with one material skips the map. The UINT32_MAX test covers the first
    // triangle, whose name could be blank and so equal the unset lastName.
    if (lastMaterial == UINT32_MAX || name != lastName) {
      auto found = materialOf.find(name);
      if (found == materialOf.end()) {
        const auto material = static_cast<std::uint32_t>(scene.materials.size());
        bool reencoded = false;
        // The map goes by the name's bytes as they stand in the document, trimmed; the UTF-8 form
        // is only stored beside them.
        scene.materials.push_back({NameAsUtf8(name, reencoded), std::string(name), line, -1});
        if (reencoded) tally.namesReencoded.Add(line);
        found = materialOf.emplace(name, material).first;
        triangleCount.push_back(0);
      }
      lastName = name;
      lastMaterial = found->second;
    }
    materialOfTriangle[t] = lastMaterial;
    ++triangleCount[lastMaterial];
  }
  std::vector<GltfPrimitiveBuilder> builders;
  builders.reserve(triangleCount.size());
  const CornerHashKey key = ExpandCornerHashKey(DrawHashSeed());
  for (std::uint32_t m = 0; m < triangleCount.size(); ++m) {
    // The count is exact, so the second pass adds just the three corners a triangle that the
    // builder made room for.
    builders.emplace_back(m, triangleCount[m], key);
  }
  CornerReader reader(doc, written, settings, tally);
  GltfCorner corners[3];
  for (std::size_t t = 0; t < doc.triangles.size(); ++t) {
    const std::uint32_t first = doc.triangles[t].materialLine + 1;
    // All three corners are read before any normal is mended, because a zero normal needs the
    // positions of the whole triangle. Their lines are the three after the material line.
    for (std::uint32_t c = 0; c < 3; ++c) reader.ReadCorner(first + c, corners[c]);
    for (std::uint32_t c = 0; c < 3; ++c) MendNormal(corners[c], corners, first + c, tally);
    GltfPrimitiveBuilder& builder = builders[materialOfTriangle[t]];
    for (const GltfCorner& corner : corners) builder.Add(corner);
    builder.EndTriangle();
  }
  // Builder m was made for material m, so the primitives come out in the order of the materials.
  for (GltfPrimitiveBuilder& builder : builders) scene.primitives.push_back(builder.Finish());
  if (doc.cutTriangleLines > 0) {
    tally.cutTriangleLines = doc.cutTriangleLines;
    const SmdSection& section = doc.sections[doc.trianglesSection];
    // A whole triangle takes four lines: with the last material line at 10 and its vertices at 11
    // to 13, the cut one starts at 14. With no whole triangle, it starts where the section's lines
    // do.
    tally.cutTriangleLine =
        doc.triangles.empty() ? section.firstLine : doc.triangles.back().materialLine + 4;
  }
}

}  // namespace rigport
