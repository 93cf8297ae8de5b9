#include "modelexport/ExportModelText.hpp"

#include <array>
#include <string_view>

#include "base/Console.hpp"
#include "base/Context.hpp"
#include "base/Files.hpp"
#include "base/RunError.hpp"
#include "modelexport/PoseText.hpp"
#include "modelexport/ScaleFile.hpp"
#include "text/LineOutput.hpp"

namespace rigport {
namespace {

void CheckCorners(const ModelRecord& model) {
  for (std::uint32_t t = 0; t < model.triangleCount; ++t) {
    const TriangleRecord triangle = model.triangles[t];
    for (int j = 0; j < 3; ++j) {
      const std::uint16_t corner = triangle.corners[j];
      if (corner >= model.vertexCount) {
        Fail(kErrorRange, site::kMeshCorner,
             "triangle " + std::to_string(t) + " names vertex " + std::to_string(corner) +
                 ", but the model has " + std::to_string(model.vertexCount) + " vertices");
      }
    }
  }
}

// Field k + 1 of the material list names material k; runs of "|" count as one.
// Material indices stop at 254, so 255 fields cover every one.
using MaterialFields = std::array<std::string_view, 255>;

MaterialFields SplitMaterialList(const ModelRecord& model) {
  const std::string_view text(reinterpret_cast<const char*>(model.materialList) + 1,
                              model.materialList[0]);
  MaterialFields fields;
  SplitFields(text, '|', fields.data(), fields.size());
  return fields;
}

// The skeleton text: the node list, then the base pose as one frame. A
// positive fix switch zeroes node 0's y first and prints "fixed". Returns
// the lines cut. (Each text has its line writer as a local, which the
// compiler keeps in registers.)
std::size_t WriteSkeletonText(ModelRecord& model, const ScaleSettings& scale, OutputFile& skeleton,
                              Console& console) {
  LineWriter cache(skeleton);
  cache.WriteLine("nodes");
  for (std::uint32_t i = 0; i < model.nodeCount; ++i) {
    cache.Begin();
    cache.AddInteger(static_cast<std::int32_t>(i));
    cache.Add(" name ");
    const std::uint8_t parent = model.parents[i];
    cache.AddInteger(parent == kNoParent ? -1 : parent);
    cache.End();
  }
  cache.WriteLine("");
  cache.WriteLine("frame");
  // Out before "fixed" is printed and before the mesh lines are written, so a
  // "cache.dat" that refuses its first lines stops the run ahead of both.
  skeleton.Flush();
  if (scale.fixSwitch > 0 && model.nodeCount > 0) {
    model.positions[0].y = 0.0f;
    console.PrintLine("fixed");
  }
  std::size_t cut = cache.CutLines();
  for (std::uint32_t i = 0; i < model.nodeCount; ++i) {
    PutPoseLine(skeleton, cut, i, model.positions[i], model.rotations[i], scale.positionScale);
  }
  skeleton.Flush();
  return cut;
}

// The mesh text: the welded vertices, three lines each, then the faces,
// twelve lines each, each vertex and each face under one reservation.
// Returns the lines cut.
std::size_t WriteMeshText(const ModelRecord& model, float positionScale, OutputFile& mesh) {
  std::size_t cut = 0;
  {
    LineBlock head(mesh, 2 * LineRoom(1), cut);
    head.Text("verts\r\n");
    head.BeginLine();
    head.Count(model.vertexCount);
    head.EndLine();
  }
  const double scale = positionScale;
  for (std::uint32_t v = 0; v < model.vertexCount; ++v) {
    const VertexRecord vertex = model.vertices[v];
    LineBlock out(mesh, LineRoom(3) + 2 * LineRoom(1), cut);
    out.BeginLine();
    out.Real(static_cast<double>(vertex.position.x) * scale);
    out.Char(' ');
    out.Real(static_cast<double>(vertex.position.y) * scale);
    out.Char(' ');
    out.Real(static_cast<double>(vertex.position.z) * scale);
    out.EndLine();
    out.Text("1\r\n");
    out.Count(vertex.bone);
    out.Text("  1.0\r\n");
  }
  const MaterialFields materials = SplitMaterialList(model);
  std::uint32_t current = 0;
  for (std::uint32_t t = 0; t < model.triangleCount; ++t) {
    const TriangleRecord triangle = model.triangles[t];
    if (triangle.material != kSameMaterial) current = triangle.material;
    LineBlock out(mesh, 6 * LineRoom(3) + 6 * LineRoom(1), cut);
    out.Text("face\r\n");
    out.Text(materials[current]);
    out.Text("\r\n3\r\n");
    const std::uint16_t corners[3] = {triangle.corners[0], triangle.corners[1],
                                      triangle.corners[2]};
    for (std::uint16_t corner : corners) {
      out.Count(corner);
      out.Text("\r\n");
    }
    for (std::uint16_t corner : corners) {
      const Vector3 normal = model.vertices[corner].normal;
      out.BeginLine();
      out.Real(normal.x);
      out.Char(' ');
      out.Real(normal.y);
      out.Char(' ');
      out.Real(normal.z);
      out.EndLine();
    }
    for (int j = 0; j < 3; ++j) {
      const UvPair uv = triangle.uv[j];
      out.BeginLine();
      out.Real(uv.u);
      out.Char(' ');
      out.Real(uv.v);
      out.EndLine();
    }
  }
  return cut;
}

}  // namespace

void ExportModelText(const Context& context, ModelRecord& model, const ScaleSettings& scale,
                     OutputFile& mesh, OutputFile& skeleton) {
  CheckCorners(model);
  mesh.Create(site::kMeshText);
  skeleton.Create(site::kSkeletonText);
  const std::size_t cut = WriteSkeletonText(model, scale, skeleton, context.console) +
                          WriteMeshText(model, scale.positionScale, mesh);
  skeleton.Close();
  mesh.Close();
  WarnCutLines(context.console, cut);
}

}  // namespace rigport
