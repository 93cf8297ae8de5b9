/*
 * Collects what rigport makes of an SMD file, both as stored and after the automatic fix.
 * ReadFixedAsRigport parses and fixes the bytes, then reads the fixed ones with two callbacks, one
 * for a model and one for an animation, that copy the tables into the result. The tables thus
 * describe the fixed file, while the stored one contributes a verdict alone.
 */
#include "kit/RigportReading.hpp"

#include "kit/SmdFix.hpp"
#include "model/ModelContainer.hpp"
#include "model/ReferenceModel.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"

namespace rigport {
namespace {

// Copies into a vector so the reading owns its data; a null table or a zero count gives an empty
// one.
template <typename T>
std::vector<T> CopyTable(const T* table, std::size_t count) {
  if (table == nullptr || count == 0) return {};
  return std::vector<T>(table, table + count);
}

void CopyModel(const ReferenceModel& model, RigportReading& out) {
  const ModelRecord& record = model.model;
  out.nodeCount = record.nodeCount;
  out.parents.resize(record.nodeCount);
  for (std::uint32_t i = 0; i < record.nodeCount; ++i) {
    const std::uint8_t parent = record.parents[i];
    // Parents are bytes in the record, with a marker value for none; widening them lets -1 stand
    // for a root.
    out.parents[i] = parent == kNoParent ? -1 : parent;
  }
  out.vertices = CopyTable(model.welded.vertices, model.welded.vertexCount);
  out.triangles.resize(record.triangleCount);
  for (std::uint32_t t = 0; t < record.triangleCount; ++t) {
    for (int j = 0; j < 3; ++j) out.triangles[t][j] = record.triangles[t].corners[j];
  }
  out.materialNames = model.materialNames;
  std::uint8_t list[kMaterialListSize];
  // The list is built just to learn its length byte and whether names were cut; its contents are
  // dropped.
  BuildMaterialList(model.materialNames, list, &out.materialNamesCut);
  out.materialListLength = list[0];
  out.frameCount = 1;
  out.positions = CopyTable(model.skeleton.positions, record.nodeCount);
  out.rotations = CopyTable(model.skeleton.rotations, record.nodeCount);
}

void CopyAnimation(const PoseTable& animation, const SmdDocument& doc, RigportReading& out) {
  out.nodeCount = animation.nodeCount;
  out.frameCount = animation.frameCount;
  out.positions = CopyTable(animation.positions, animation.entryCount);
  out.rotations = CopyTable(animation.rotations, animation.entryCount);
  // Starts with -1 for all nodes, so one without a line in the document keeps no parent.
  out.parents.assign(out.nodeCount, -1);
  for (std::uint32_t i = 0; i < out.nodeCount && i < doc.nodes.size(); ++i) {
    // As FillParents reads a node line: its first 255 characters, the text
    // after the name's closing quote.
    const std::string_view line = doc.Text(doc.nodes[i].line).substr(0, kMaxLine);
    out.parents[i] = ParseInteger(Trim(FieldAt(line, '"', 3)));
  }
}

}  // namespace

RigportReading ReadFixedAsRigport(std::string_view bytes, const std::string& name) {
  RigportReading out;
  const SmdDocument doc = ReadSmdDocument(bytes);
  out.kind = doc.kind;
  const FixResult fix = FixSmd(doc, FixOptions{});
  out.fixChanged = fix.changed;
  out.fixed = ReadAsRigport(
      fix.bytes, out.kind, name, [&out](const ReferenceModel& model) { CopyModel(model, out); },
      [&out, &doc](const PoseTable& animation) { CopyAnimation(animation, doc, out); });
  // A file the fix leaves alone is read once.
  out.asStored = fix.changed ? ReadAsRigport(bytes, out.kind, name) : out.fixed;
  if (out.fixed.refused) {
    // A callback may have filled tables before the refusal, so a fresh result carries over just
    // the kind, the verdicts and the changed flag.
    RigportReading refused;
    refused.kind = out.kind;
    refused.asStored = out.asStored;
    refused.fixed = out.fixed;
    refused.fixChanged = out.fixChanged;
    return refused;
  }
  // The fix leaves node lines as they are, so the document's lines are the fixed file's.
  out.nodeNames.resize(out.nodeCount);
  // Bounded by both counts, as they may differ; nodes beyond the document's list keep empty names.
  for (std::uint32_t i = 0; i < out.nodeCount && i < doc.nodes.size(); ++i) {
    out.nodeNames[i] = std::string(doc.nodes[i].name);
  }
  return out;
}

}  // namespace rigport
