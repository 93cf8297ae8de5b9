#include "modelexport/ExportModelText.hpp"

#include <array>
#include <string_view>

#include "base/Console.hpp"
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
std::size_t WriteSkeletonText(ModelRecord& model, const ScaleSettings& scale,
                              OutputFile& skeleton) {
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
    PrintLine("fixed");
  }
  for (std::uint32_t i = 0; i < model.nodeCount; ++i) {
    WritePoseLine(cache, i, model.positions[i], model.rotations[i], scale.positionScale);
  }
  skeleton.Flush();
  return cache.CutLines();
}

// The mesh text: the welded vertices, three lines each, then the faces,
// twelve lines each. Returns the lines cut.
std::size_t WriteMeshText(const ModelRecord& model, float positionScale, OutputFile& mesh) {
  LineWriter out(mesh);
  out.WriteLine("verts");
  out.Begin();
  out.AddInteger(model.vertexCount);
  out.End();
  for (std::uint32_t v = 0; v < model.vertexCount; ++v) {
    const VertexRecord vertex = model.vertices[v];
    out.Begin();
    AddVector(out, vertex.position, positionScale);
    out.End();
    out.WriteLine("1");
    out.Begin();
    out.AddInteger(vertex.bone);
    out.Add("  1.0");
    out.End();
  }
  const MaterialFields materials = SplitMaterialList(model);
  std::uint32_t current = 0;
  for (std::uint32_t t = 0; t < model.triangleCount; ++t) {
    const TriangleRecord triangle = model.triangles[t];
    if (triangle.material != kSameMaterial) current = triangle.material;
    out.WriteLine("face");
    out.WriteLine(materials[current]);
    out.WriteLine("3");
    const std::uint16_t corners[3] = {triangle.corners[0], triangle.corners[1],
                                      triangle.corners[2]};
    for (std::uint16_t corner : corners) {
      out.Begin();
      out.AddInteger(corner);
      out.End();
    }
    for (std::uint16_t corner : corners) {
      out.Begin();
      AddVector(out, model.vertices[corner].normal, 1.0f);
      out.End();
    }
    for (int j = 0; j < 3; ++j) {
      const UvPair uv = triangle.uv[j];
      out.Begin();
      out.AddReal(uv.u);
      out.Add(' ');
      out.AddReal(uv.v);
      out.End();
    }
  }
  return out.CutLines();
}

}  // namespace

void ExportModelText(ModelRecord& model, const std::string& path) {
  const ScaleSettings scale = ReadScaleFile(site::kScaleFile, path);
  CheckCorners(model);

  OutputFile mesh(path, site::kMeshText);
  OutputFile skeleton(kSkeletonFileName, site::kSkeletonText);
  const std::size_t cut =
      WriteSkeletonText(model, scale, skeleton) + WriteMeshText(model, scale.positionScale, mesh);
  skeleton.Close();
  mesh.Close();
  WarnCutLines(cut);
}

}  // namespace rigport
