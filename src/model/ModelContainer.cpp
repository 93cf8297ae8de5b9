#include "model/ModelContainer.hpp"

#include <algorithm>
#include <cstring>

#include "base/Console.hpp"
#include "base/Context.hpp"
#include "base/Files.hpp"
#include "base/RunError.hpp"

namespace rigport {
namespace {

// The signature and four counts; the node count only with the node data.
constexpr std::size_t kHeaderSize = kSignatureSize + 4 * 2;

// The container's bytes in order, handed to put(data, size) piece by piece,
// so the tables go to the file straight from where they are.
template <typename Put>
void PutModelContainer(const ReferenceModel& reference, bool withNodes,
                       const std::uint8_t (&list)[kMaterialListSize], Put put) {
  const ModelRecord& model = reference.model;
  const std::uint16_t vertices = reference.welded.vertexCount;
  const std::size_t nodes = withNodes ? model.nodeCount : 0;
  std::uint8_t header[kHeaderSize];
  std::memcpy(header, kSignature.data(), kSignatureSize);
  std::size_t size = kSignatureSize;
  auto count = [&](std::uint16_t value) {
    PutCount(header + size, value);
    size += 2;
  };
  count(vertices);
  count(model.triangleCount);
  count(model.materialCount);
  if (withNodes) count(model.nodeCount);
  put(header, size);
  put(reference.welded.vertices, sizeof(VertexRecord) * vertices);
  put(model.triangles, sizeof(TriangleRecord) * model.triangleCount);
  if (withNodes) {
    put(model.parents, nodes);
    put(reference.skeleton.positions, sizeof(Vector3) * nodes);
    put(reference.skeleton.rotations, sizeof(Vector3) * nodes);
  }
  put(list, sizeof list);
}

// "FILE: line N: " for a warning about the name first seen on that line.
std::string WhereName(const ReferenceModel& reference, std::size_t k) {
  std::string where = reference.sourceName.empty() ? std::string() : reference.sourceName + ": ";
  if (k < reference.materialLines.size()) {
    where += "line " + std::to_string(reference.materialLines[k]) + ": ";
  }
  return where;
}

}  // namespace

void ContainerMaterialList(const Context& context, const ReferenceModel& reference,
                           std::uint8_t (&list)[kMaterialListSize]) {
  std::size_t cutNames = 0;
  const std::size_t firstLost = BuildMaterialList(reference.materialNames, list, &cutNames);
  if (reference.lineEndsDoubled) return;  // the names are the empty lines' doing
  if (cutNames > 0) {
    // The triangles that show a cut name, or none, in the mesh text.
    const ModelRecord& model = reference.model;
    std::size_t losing = 0;
    std::uint32_t current = 0;
    for (std::uint32_t t = 0; t < model.triangleCount; ++t) {
      if (model.triangles[t].material != kSameMaterial) current = model.triangles[t].material;
      if (current >= firstLost && current < reference.materialNames.size() &&
          !reference.materialNames[current].empty()) {
        ++losing;
      }
    }
    context.console.Warn(WhereName(reference, firstLost) + "the material list holds at most " +
                         std::to_string(kMaterialListSize - 1) + " characters; " +
                         std::to_string(cutNames) + " of " +
                         std::to_string(reference.materialNames.size()) +
                         " material names are cut or left out, so " + std::to_string(losing) +
                         " of " + std::to_string(model.triangleCount) +
                         " triangles lose their material name or get a cut one in the mesh text");
  }
  for (std::size_t k = 0; k < reference.materialNames.size(); ++k) {
    if (reference.materialNames[k].empty()) {
      // Runs of "|" separate as one, so later names move up by one field.
      context.console.Warn(
          WhereName(reference, k) + "material " + std::to_string(k) +
          " has an empty name, which the material list cannot hold: its triangles and those "
          "of later materials are written with the names that follow it");
      break;
    }
  }
}

namespace {

// The container's bytes in order into the model.
void ReadModel(const Context& context, BinaryInput& file, ModelRecord& model) {
  std::uint8_t header[kHeaderSize];
  file.ReadExact(header, sizeof header, "the container header");
  // The signature is not compared: any 13 bytes are accepted.
  const std::uint8_t* counts = header + kSignatureSize;
  model.vertexCount = GetCount(counts);
  model.triangleCount = GetCount(counts + 2);
  model.materialCount = GetCount(counts + 4);
  model.nodeCount = GetCount(counts + 6);
  model.Allocate(context.blocks, false);  // every byte comes from the file, or the run stops
  file.ReadExact(model.vertices, sizeof(VertexRecord) * model.vertexCount, "the vertices");
  file.ReadExact(model.triangles, sizeof(TriangleRecord) * model.triangleCount, "the triangles");
  file.ReadExact(model.parents, model.nodeCount, "the parents");
  file.ReadExact(model.positions, sizeof(Vector3) * model.nodeCount, "the node positions");
  file.ReadExact(model.rotations, sizeof(Vector3) * model.nodeCount, "the node rotations");
  file.ReadExact(model.materialList, kMaterialListSize, "the material list");
  file.Close();
}

}  // namespace

std::size_t BuildMaterialList(const std::vector<std::string>& names,
                              std::uint8_t (&list)[kMaterialListSize], std::size_t* cutNames) {
  std::memset(list, 0, sizeof list);
  std::size_t length = 0;
  std::size_t cut = 0;
  std::size_t firstCut = names.size();
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string& name = names[k];
    const std::size_t room = kMaterialListSize - 1 - length;
    if (name.size() + 1 > room) {
      std::memcpy(list + 1 + length, name.data(), std::min(room, name.size()));
      length += std::min(room, name.size());
      if (name.size() > room) {  // a name that just fits loses only its "|"
        if (cut++ == 0) firstCut = k;
      }
      continue;
    }
    std::memcpy(list + 1 + length, name.data(), name.size());
    length += name.size();
    list[1 + length++] = '|';
  }
  list[0] = static_cast<std::uint8_t>(length);
  if (cutNames) *cutNames = cut;
  return firstCut;
}

std::string EncodeModelContainer(const Context& context, const ReferenceModel& reference,
                                 bool withNodes) {
  std::uint8_t list[kMaterialListSize];
  ContainerMaterialList(context, reference, list);
  std::string out;
  PutModelContainer(reference, withNodes, list, [&out](const void* data, std::size_t size) {
    if (size > 0) out.append(static_cast<const char*>(data), size);
  });
  return out;
}

void WriteModelContainer(const Context& context, OutputFile& file, bool withNodes,
                         const ReferenceModel& reference) {
  std::uint8_t list[kMaterialListSize];
  ContainerMaterialList(context, reference, list);     // warnings first, as before the file is made
  file.Create(site::kModelContainerWrite, withNodes);  // mode r reads it back
  PutModelContainer(reference, withNodes, list,
                    [&file](const void* data, std::size_t size) { file.Write(data, size); });
  file.Flush();
}

void WriteModelContainer(const Context& context, const std::string& path, bool withNodes,
                         const ReferenceModel& reference) {
  OutputFile file(context.blocks, path);
  WriteModelContainer(context, file, withNodes, reference);
  file.Close();
}

void ReadModelContainer(const Context& context, OutputFile& written, ModelRecord& model) {
  BinaryInput file(written, site::kModelContainerRead, site::kModelContainerReadEnd);
  ReadModel(context, file, model);
}

void ReadModelContainer(const Context& context, const std::string& path, ModelRecord& model) {
  BinaryInput file(path, site::kModelContainerRead, site::kModelContainerReadEnd);
  ReadModel(context, file, model);
}

}  // namespace rigport
