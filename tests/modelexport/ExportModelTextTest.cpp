/*
 * Calls ExportModelText on hand-built records instead of parsed ones, which allows contents such
 * as a corner without a vertex or a gap in the material list. One test looks at the files on disk
 * after a refusal, the other at mesh text collected in a string.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/Files.hpp"
#include "base/RunError.hpp"
#include "modelexport/ExportModelText.hpp"
#include "support/TestContext.hpp"
#include "support/TestSupport.hpp"

namespace rigport::test {
namespace {

TEST(ExportModelText, CornerBeyondTheVerticesIsRefusedBeforeAnyFileChanges) {
  TempDir dir;
  dir.Write("model.txt", "container");
  TestContext context;
  ModelRecord model;
  model.vertexCount = 2;
  model.triangleCount = 1;
  model.Allocate(context.Blocks());
  model.triangles[0].corners[0] = 0;
  model.triangles[0].corners[1] = 1;
  // Two vertices allow corners 0 and 1, so 2 is the first index out of range.
  model.triangles[0].corners[2] = 2;
  try {
    // Both files are constructed before the refusal and destroyed before the handler runs, so
    // neither step may create or empty a file on disk.
    OutputFile mesh(context.Blocks(), dir.PathOf("model.txt"));
    OutputFile skeleton(context.Blocks(), dir.PathOf("cache.dat"));
    ExportModelText(context, model, ScaleSettings{1.0f, 0.0f}, mesh, skeleton);
    ADD_FAILURE() << "exported a corner that names no vertex";
  } catch (const RunError& error) {
    EXPECT_EQ(error.Number(), 201);
    EXPECT_NE(error.Detail().find("triangle 0 names vertex 2"), std::string::npos);
  }
  EXPECT_EQ(dir.Read("model.txt"), "container");
  EXPECT_FALSE(dir.Exists("cache.dat"));
}

TEST(ExportModelText, MaterialFieldsSkipEmptyNames) {
  // "a||c|": runs of bars separate as one, so material 1 reads "c" and 2 is empty.
  TestContext context;
  ModelRecord model;
  model.vertexCount = 1;
  model.triangleCount = 4;
  model.Allocate(context.Blocks());
  const std::uint8_t materials[] = {0, 1, 255, 2};
  for (int t = 0; t < 4; ++t) model.triangles[t].material = materials[t];
  const char list[] = "a||c|";
  model.materialList[0] = 5;
  std::memcpy(model.materialList + 1, list, 5);
  std::string mesh, skeletonText;
  {
    // The inner block ends both files before their strings are read.
    OutputFile meshFile(mesh, "model.txt");
    OutputFile skeleton(skeletonText, "cache.dat");
    ExportModelText(context, model, ScaleSettings{1.0f, 0.0f}, meshFile, skeleton);
  }
  std::vector<std::string> names;
  for (std::size_t at = mesh.find("face\r\n"); at != std::string::npos;
       at = mesh.find("face\r\n", at + 1)) {
    // The name starts 6 characters after the match, behind "face" and its line end, and runs to
    // the next line end; an empty name gives length 0.
    names.push_back(mesh.substr(at + 6, mesh.find("\r\n", at + 6) - at - 6));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "c", ""}));
}

}  // namespace
}  // namespace rigport::test
