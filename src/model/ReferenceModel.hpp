// What the reference reader builds and the model container writer stores.
#pragma once

#include <string>
#include <vector>

#include "model/Records.hpp"

namespace rigport {

struct ReferenceModel {
  ModelRecord model;                       // working model: corner table, triangles, parents
  ModelRecord welded;                      // welded-vertex model: distinct corners in vertices
  PoseTable skeleton;                      // base pose, one entry per node
  std::vector<std::string> materialNames;  // distinct names in order of first appearance
  std::vector<std::uint32_t> materialLines;  // the line where each name first appears
  std::string sourceName;                    // the file read, for warnings
  // Its lines end in CR CR LF: the reader has said so, and warnings about
  // what it read (the empty lines) would mislead.
  bool lineEndsDoubled = false;

  // Gives back everything the reader obtained; the welded model's count is set
  // back first so its tables go back with the counts that sized them.
  void Release() {
    welded.vertexCount = model.vertexCount;
    model.Release();
    skeleton.Release();
    welded.Release();
    materialNames.clear();
    materialNames.shrink_to_fit();
    materialLines.clear();
    materialLines.shrink_to_fit();
  }
};

}  // namespace rigport
