#include "kit/rigport/RigportReading.hpp"

#include <functional>
#include <memory>

#include "kit/smd/SmdFix.hpp"
#include "model/ModelContainer.hpp"
#include "model/ReferenceModel.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"

namespace rigport {
namespace {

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
    out.parents[i] = parent == kNoParent ? -1 : parent;
  }
  out.vertices = CopyTable(model.welded.vertices, model.welded.vertexCount);
  out.triangles.resize(record.triangleCount);
  for (std::uint32_t t = 0; t < record.triangleCount; ++t) {
    for (int j = 0; j < 3; ++j) out.triangles[t][j] = record.triangles[t].corners[j];
  }
  out.materialNames = model.materialNames;
  std::uint8_t list[kMaterialListSize];
  BuildMaterialList(model.materialNames, list, &out.materialNamesCut);
  out.materialListLength = list[0];
  out.frameCount = 1;
  out.positions = CopyTable(model.skeleton.positions, record.nodeCount);
  out.rotations = CopyTable(model.skeleton.rotations, record.nodeCount);
}

void CopyAnimation(const PoseTable& animation, const std::vector<std::int32_t>& lineParents,
                   RigportReading& out) {
  out.nodeCount = animation.nodeCount;
  out.frameCount = animation.frameCount;
  out.positions = CopyTable(animation.positions, animation.entryCount);
  out.rotations = CopyTable(animation.rotations, animation.entryCount);
  out.parents.assign(out.nodeCount, -1);
  for (std::uint32_t i = 0; i < out.nodeCount && i < lineParents.size(); ++i) {
    out.parents[i] = lineParents[i];
  }
}

RigportReading Read(std::string_view bytes, const std::string& name,
                    const std::function<void(std::size_t)>* release) {
  RigportReading out;
  // The usual file needs no mending: then the outline is all that is taken
  // from the lenient reading, and the document is read only to be fixed.
  SmdOutline outline = ReadSmdOutline(bytes);
  std::unique_ptr<const SmdDocument> doc;
  if (!outline.needsNoMending) doc = std::make_unique<const SmdDocument>(ReadSmdDocument(bytes));
  out.kind = doc ? doc->kind : outline.kind;
  const std::vector<SmdNode>& nodes = doc ? doc->nodes : outline.nodes;
  // The fix leaves node lines as they are but for their ends, so what they
  // hold is taken now, while the bytes are there: the names, and an
  // animation's parents as FillParents reads a node line (its first 255
  // characters, the text after the name's closing quote).
  std::vector<std::string> names;
  std::vector<std::int32_t> lineParents;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    names.emplace_back(nodes[k].name);
    if (out.kind == SmdKind::Model) continue;
    const std::string_view text = doc ? doc->Text(nodes[k].line) : outline.nodeLines[k];
    lineParents.push_back(ParseInteger(Trim(FieldAt(text.substr(0, kMaxLine), '"', 3))));
  }
  outline = SmdOutline{};
  const auto onModel = [&out](const ReferenceModel& model) { CopyModel(model, out); };
  const auto onAnimation = [&out, &lineParents](const PoseTable& animation) {
    CopyAnimation(animation, lineParents, out);
  };
  // As stored first, its tables kept: they are the fixed file's when the fix
  // changes nothing, and the bytes may be gone once the fix has run.
  out.asStored = ReadAsRigport(bytes, out.kind, name, onModel, onAnimation);
  FixResult fix;
  if (doc) {
    fix = release != nullptr ? FixSmdReleasing(*doc, FixOptions{}, *release)
                             : FixSmd(*doc, FixOptions{});
  }
  doc.reset();
  out.fixChanged = fix.changed;
  if (fix.changed) {
    const SmdKind kind = out.kind;
    const RigportVerdict asStored = out.asStored;
    out = RigportReading{};
    out.kind = kind;
    out.asStored = asStored;
    out.fixChanged = true;
    out.fixed = ReadAsRigport(fix.bytes, kind, name, onModel, onAnimation);
  } else {
    out.fixed = out.asStored;
  }
  if (out.fixed.refused) {
    RigportReading refused;
    refused.kind = out.kind;
    refused.asStored = out.asStored;
    refused.fixed = out.fixed;
    refused.fixChanged = out.fixChanged;
    return refused;
  }
  names.resize(out.nodeCount);
  out.nodeNames = std::move(names);
  return out;
}

}  // namespace

RigportReading ReadFixedAsRigport(std::string_view bytes, const std::string& name) {
  return Read(bytes, name, nullptr);
}

RigportReading ReadFixedAsRigport(FileBuffer& input, const std::string& name) {
  const std::function<void(std::size_t)> release = [&input](std::size_t offset) {
    input.ReleaseBefore(offset);
  };
  return Read(input.Bytes(), name, &release);
}

}  // namespace rigport
