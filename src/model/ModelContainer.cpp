#include "model/ModelContainer.hpp"

#include <algorithm>
#include <cstring>

#include "run/Console.hpp"
#include "run/Files.hpp"
#include "run/RunError.hpp"

namespace rigport {
namespace {

void PutCount(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void PutBlock(std::string& out, const void* data, std::size_t size) {
  if (size > 0) out.append(static_cast<const char*>(data), size);
}

std::uint16_t GetCount(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

void BuildMaterialList(const std::vector<std::string>& names,
                       std::uint8_t (&list)[kMaterialListSize], std::size_t* cutNames) {
  std::memset(list, 0, sizeof list);
  std::size_t length = 0;
  std::size_t cut = 0;
  for (const std::string& name : names) {
    const std::size_t room = kMaterialListSize - 1 - length;
    if (name.size() + 1 > room) {
      std::memcpy(list + 1 + length, name.data(), std::min(room, name.size()));
      length += std::min(room, name.size());
      if (name.size() > room) ++cut;  // a name that just fits loses only its "|"
      continue;
    }
    std::memcpy(list + 1 + length, name.data(), name.size());
    length += name.size();
    list[1 + length++] = '|';
  }
  list[0] = static_cast<std::uint8_t>(length);
  if (cutNames) *cutNames = cut;
}

std::string EncodeModelContainer(const ReferenceModel& reference, bool withNodes) {
  const ModelRecord& model = reference.model;
  const std::uint16_t vertices = reference.welded.vertexCount;
  const std::size_t nodes = withNodes ? model.nodeCount : 0;
  std::string out;
  out.reserve(21 + 25u * vertices + 31u * model.triangleCount + 25 * nodes + kMaterialListSize);
  out += kSignature;
  PutCount(out, vertices);
  PutCount(out, model.triangleCount);
  PutCount(out, model.materialCount);
  if (withNodes) PutCount(out, model.nodeCount);
  PutBlock(out, reference.welded.vertices, sizeof(VertexRecord) * vertices);
  PutBlock(out, model.triangles, sizeof(TriangleRecord) * model.triangleCount);
  if (withNodes) {
    PutBlock(out, model.parents, nodes);
    PutBlock(out, reference.skeleton.positions, sizeof(Vector3) * nodes);
    PutBlock(out, reference.skeleton.rotations, sizeof(Vector3) * nodes);
  }
  std::uint8_t list[kMaterialListSize];
  std::size_t cutNames = 0;
  BuildMaterialList(reference.materialNames, list, &cutNames);
  if (cutNames > 0) {
    Warn("the material list holds at most 255 characters; " + std::to_string(cutNames) + " of " +
         std::to_string(reference.materialNames.size()) + " material names are cut or left out");
  }
  for (std::size_t k = 0; k < reference.materialNames.size(); ++k) {
    if (reference.materialNames[k].empty()) {
      // Runs of "|" separate as one, so later names move up by one field.
      Warn("material " + std::to_string(k) +
           " has an empty name, which the material list cannot hold: its triangles and those "
           "of later materials are written with the names that follow it");
      break;
    }
  }
  PutBlock(out, list, sizeof list);
  return out;
}

void WriteModelContainer(const std::string& path, bool withNodes, const ReferenceModel& reference) {
  const std::string bytes = EncodeModelContainer(reference, withNodes);
  OutputFile file(path, site::kModelContainerWrite);
  file.Write(bytes);
  file.Close();
}

void ReadModelContainer(const std::string& path, ModelRecord& model) {
  BinaryInput file(path, site::kModelContainerRead, site::kModelContainerReadEnd);
  std::uint8_t header[13 + 8];
  file.ReadExact(header, sizeof header, "the container header");
  // The signature is not compared: any 13 bytes are accepted.
  model.vertexCount = GetCount(header + 13);
  model.triangleCount = GetCount(header + 15);
  model.materialCount = GetCount(header + 17);
  model.nodeCount = GetCount(header + 19);
  model.Allocate();
  file.ReadExact(model.vertices, sizeof(VertexRecord) * model.vertexCount, "the vertices");
  file.ReadExact(model.triangles, sizeof(TriangleRecord) * model.triangleCount, "the triangles");
  file.ReadExact(model.parents, model.nodeCount, "the parents");
  file.ReadExact(model.positions, sizeof(Vector3) * model.nodeCount, "the node positions");
  file.ReadExact(model.rotations, sizeof(Vector3) * model.nodeCount, "the node rotations");
  file.ReadExact(model.materialList, kMaterialListSize, "the material list");
  file.Close();
}

}  // namespace rigport
