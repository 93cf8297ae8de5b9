/*
 * Checks the triangles section for what rigport would refuse, drop or write wrongly. It walks the
 * triangles in file order, looks at each material name once, at its first use, and at the three
 * vertex lines of every triangle. The distinct names are kept in order of first use, because the
 * last step adds up their lengths to find where the material list runs full. All findings go to
 * the shared CheckRun.
 */
#include <algorithm>
#include <string>
#include <unordered_map>

#include "kit/check/CheckRun.hpp"
#include "kit/files/KitText.hpp"
#include "model/ContainerBytes.hpp"
#include "text/Lines.hpp"

namespace rigport {
namespace {

void CheckMaterial(CheckRun& run, std::string_view name, std::uint32_t line, std::size_t distinct) {
  // distinct counts this name too. The test is for equality, and the caller passes each name once
  // with a count that grows by one, so the limit is reported once, at the first name too many.
  if (distinct == kMaxMaterials + 1) {
    run.findings.AddSingle(ProblemCode::TooManyMaterials, Severity::Error, line,
                           ShownText(name) + " is the " + std::to_string(kMaxMaterials + 1) +
                               "th material name; rigport holds at most " +
                               std::to_string(kMaxMaterials));
  }
  if (name.empty()) {
    run.findings.AddSingle(ProblemCode::MaterialEmpty, Severity::Warning, line,
                           "an empty material name: the material list cannot hold it, so the "
                           "triangles of this and later materials are written with the names "
                           "after it");
  }
  if (name.find('|') != std::string_view::npos) {
    run.findings.AddSingle(ProblemCode::MaterialBar, Severity::Warning, line,
                           "material name " + ShownText(name) +
                               " holds \"|\", which separates the names in rigport's material "
                               "list: it is written as two, and later triangles take the wrong "
                               "names");
  }
  char buffer[256];
  // An exact "end" is left out, so this catches other spellings with the same normal form, such as
  // "End".
  if (name != "end" && NormalKeywordForm(name, buffer) == "end") {
    run.findings.AddSingle(ProblemCode::MaterialEnd, Severity::Warning, line,
                           "a material named " + ShownText(name) +
                               ": rigport reads it as a name, but readers that ignore case take "
                               "it for the end of the triangles");
  }
}

// The caller lends the words array and reuses it for every line, so only the first fields, as many
// as the scan counted, belong to this line.
void CheckVertexLine(CheckRun& run, std::uint32_t i, std::string_view (&words)[32]) {
  const FieldScan scan = ScanDataFields(run.doc, i, words, 32, kLinkWords);
  const std::size_t n = scan.count;
  const bool tabbed = scan.tabbed;
  if (n == 0) {
    run.findings.Add(ProblemCode::BlankLine, Severity::Warning, i, [] {
      return std::string("a blank line for a vertex; rigport reads a vertex of zeros on node 0");
    });
    // Nothing below may run without a field, since words[0] would still hold a word of an earlier
    // line.
    return;
  }
  if (tabbed) AddTabSeparated(run, i);
  // A short line is still checked further: the fields it does have are read, and its node can be
  // wrong as well.
  if (n < 9) {
    run.findings.Add(ProblemCode::ShortVertexLine, Severity::Warning, i, [&] {
      return "the vertex line has " + Counted(n, "field", "fields") +
             "; rigport reads 9 (node, position, normal, u, v) and takes the missing ones as 0";
    });
  }
  // The branches exclude each other, so the node field gets one finding at most. The cast in the
  // last one keeps the value, as negative numbers are caught before it.
  const IntegerWord bone = ReadNodeWord(words[0]);
  if (!bone.valid) {
    run.findings.Add(ProblemCode::NumberReadAsZero, Severity::Warning, i, [&] {
      return "rigport reads the vertex node " + ShownText(words[0]) + " as 0: it is no integer";
    });
  } else if (bone.value < 0 || bone.value > kMaxBone) {
    run.findings.AddSingle(ProblemCode::BoneRange, Severity::Error, i,
                           "vertex node " + std::to_string(bone.value) + " is outside 0.." +
                               std::to_string(kMaxBone) +
                               ", the nodes a vertex can name in rigport");
  } else if (static_cast<std::uint32_t>(bone.value) >= run.nodeCount) {
    run.findings.Add(ProblemCode::BoneUnknown, Severity::Warning, i, [&] {
      return "vertex node " + std::to_string(bone.value) + " names no node: the node list has " +
             Counted(run.nodeCount, "line", "lines");
    });
  }
  CheckNumbers(run, scan, words, 9, i);
  // The link fields start at index kLinkWords; a line that ends before them has been fully
  // checked.
  if (n < kLinkWords) return;  // no links
  // Limited to 32, the size of the array, so that no link is read from beyond it.
  const VertexLinks links = ReadVertexLinks(words, std::min<std::size_t>(n, 32));
  if (links.count == 0) return;
  // Links are pairs with the node first, so link 0 has its node at kLinkWords and link 1 at
  // kLinkWords + 2.
  const IntegerWord heaviest = ReadIntegerWord(words[kLinkWords + 2 * links.heaviest]);
  if (heaviest.valid && heaviest.value != bone.value) {
    run.findings.Add(ProblemCode::WeightLinks, Severity::Warning, i, [&] {
      return "the vertex is bound to node " + std::to_string(bone.value) +
             " (its first field), but its heaviest weight link is node " +
             std::to_string(heaviest.value) +
             "; rigport binds the first field (rigkit fix --bind-from-links binds the link)";
    });
  }
  if (links.count > 1) {
    run.findings.Add(ProblemCode::SeveralWeights, Severity::Warning, i, [&] {
      return "the vertex line has " + std::to_string(links.count) +
             " weight links; rigport binds one node per vertex and loses the other weights";
    });
  }
}

}  // namespace

void CheckTriangles(CheckRun& run) {
  if (run.doc.trianglesSection == kNoLine) return;
  if (run.doc.triangles.size() > kMaxTriangles) {
    run.findings.AddSingle(ProblemCode::TooManyTriangles, Severity::Error,
                           run.doc.triangles[kMaxTriangles].materialLine,
                           "the model has " + std::to_string(run.doc.triangles.size()) +
                               " triangles; rigport holds at most " +
                               std::to_string(kMaxTriangles));
  }
  if (run.doc.cutTriangleLines > 0) {
    const SmdSection& section = run.doc.sections[run.doc.trianglesSection];
    // Each whole triangle takes 4 lines, a material and three vertices. With the section's first
    // line at 100 and 5 whole triangles, the cut one starts at 120.
    const std::uint32_t at =
        section.firstLine + 4 * static_cast<std::uint32_t>(run.doc.triangles.size());
    run.findings.AddSingle(ProblemCode::TriangleCut, Severity::Warning, at,
                           "the triangles end within this triangle, after " +
                               Counted(run.doc.cutTriangleLines, "line", "lines") +
                               " of its 4; rigport drops it");
  }
  // Distinct names in order of first use, as the material list takes them.
  std::unordered_map<std::string_view, std::uint32_t> firstUse;
  std::vector<std::string_view> names;
  firstUse.reserve(512);
  std::string_view previous;
  std::string_view words[32];
  for (std::size_t t = 0; t < run.doc.triangles.size(); ++t) {
    const std::uint32_t m = run.doc.triangles[t].materialLine;
    const std::string_view name = Trim(RigportLine(run.doc, m));
    // Runs of triangles with one material skip the lookup. The test for t == 0 is needed because
    // previous starts out empty, and an empty first name would otherwise pass as already seen.
    if (t == 0 || name != previous) {
      // emplace changes nothing for a name it already holds, so the map keeps the line of the
      // first use.
      if (firstUse.emplace(name, m).second) {
        names.push_back(name);
        CheckMaterial(run, name, m, names.size());
      }
    }
    previous = name;
    for (std::uint32_t v = 1; v <= 3; ++v) CheckVertexLine(run, m + v, words);
  }
  // The list holds every name followed by "|", kMaterialListSize - 1 characters in all.
  constexpr std::size_t kListCharacters = kMaterialListSize - 1;
  std::size_t length = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    // The 1 is for the "|". With 255 characters, names of 100, 100 and 60 bring the length to 101,
    // then 202, and the third would need 263, so it is the one reported.
    if (length + names[k].size() + 1 <= kListCharacters) {
      length += names[k].size() + 1;
      continue;
    }
    // Names after this one count as not fitting even if they are short, since the list is filled
    // in order: with 4 names and k at 1, after is 2.
    const std::size_t after = names.size() - k - 1;
    run.findings.AddSingle(
        ProblemCode::MaterialCut, Severity::Warning, firstUse[names[k]],
        "the material list holds " + std::to_string(kListCharacters) +
            " characters, each name followed by \"|\": " + ShownText(names[k]) +
            (after > 0 ? " and " + Counted(after, "name", "names") + " after it do not fit whole"
                       : std::string(" does not fit whole")) +
            ", and their triangles are written with cut or other names");
    // One finding covers this name and all that follow it.
    break;
  }
}

}  // namespace rigport
