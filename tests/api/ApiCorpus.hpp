// The inputs the API's tests convert: every corpus file as stored and as a
// CR LF copy (most are stored with LF alone, which rigport refuses), and the
// bundled examples; and for each animation the model whose skeleton it is
// converted against.
#pragma once

#include <algorithm>
#include <filesystem>
#include <rigport/rigport.hpp>
#include <string>
#include <vector>

#include "support/TestSupport.hpp"

namespace rigport::test {

struct ApiInput {
  std::string label;  // the file's path under the corpus, and its form
  std::string name;   // the name it is converted under, as the command line is given it
  std::string bytes;
  bool model = false;  // it has a triangles section
  // An animation's model: an index into the inputs, or -1 for none.
  int skeletonOf = -1;
};

inline bool HasTriangles(const std::string& bytes) {
  return bytes.find("\ntriangles") != std::string::npos ||
         bytes.find("\rtriangles") != std::string::npos;
}

// The folders two paths share, counted from the top.
inline std::size_t SharedFolders(const std::string& a, const std::string& b) {
  const std::filesystem::path pa = std::filesystem::path(a).parent_path();
  const std::filesystem::path pb = std::filesystem::path(b).parent_path();
  std::size_t shared = 0;
  for (auto i = pa.begin(), j = pb.begin(); i != pa.end() && j != pb.end() && *i == *j; ++i, ++j) {
    ++shared;
  }
  return shared;
}

// Each animation gets the model of as many nodes that converts and lies
// nearest in the folder tree (the corpus keeps a model and its animations
// together), of the same form; the first such model when several are as
// near. An animation that no model fits has none.
inline void PairAnimations(std::vector<ApiInput>& inputs) {
  Session session;
  std::vector<std::size_t> nodes(inputs.size(), 0);
  std::vector<bool> converts(inputs.size(), false);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].model) {
      const ModelReading reading = session.ReadModel(inputs[i].bytes, inputs[i].name);
      converts[i] = reading.failure.number == 0;
      nodes[i] = reading.nodes.size();
    } else {
      const AnimationReading reading = session.ReadAnimation(inputs[i].bytes, inputs[i].name);
      nodes[i] = reading.nodes.size();
    }
  }
  for (std::size_t a = 0; a < inputs.size(); ++a) {
    if (inputs[a].model) continue;
    const std::string form = inputs[a].label.substr(inputs[a].label.rfind(" ("));
    std::size_t best = 0;
    for (std::size_t m = 0; m < inputs.size(); ++m) {
      if (!inputs[m].model || !converts[m] || nodes[m] != nodes[a]) continue;
      if (inputs[m].label.substr(inputs[m].label.rfind(" (")) != form) continue;
      const std::size_t near = SharedFolders(inputs[m].label, inputs[a].label) + 1;
      if (near > best) {
        best = near;
        inputs[a].skeletonOf = static_cast<int>(m);
      }
    }
  }
}

// The corpus (empty when it is absent) and the examples.
inline std::vector<ApiInput> ApiInputs() {
  std::vector<std::string> paths;
  const std::string corpus = SharedDir("corpus");
  if (!corpus.empty()) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
      if (entry.is_regular_file() && entry.path().extension() == ".smd") {
        paths.push_back(entry.path().string());
      }
    }
  }
  std::sort(paths.begin(), paths.end());
  const std::size_t corpusFiles = paths.size();
  for (const char* example : {"lantern.smd", "lantern_swing.smd"}) {
    paths.push_back(std::string(RIGPORT_EXAMPLES_DIR) + "/" + example);
  }
  std::vector<ApiInput> inputs;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string shown = i < corpusFiles
                                  ? paths[i].substr(corpus.size() + 1)
                                  : "examples/" + paths[i].substr(paths[i].rfind('/') + 1);
    const std::string stored = ReadFileBytes(paths[i]);
    const std::string name = std::filesystem::path(paths[i]).filename().string();
    inputs.push_back({shown + " (as stored)", name, stored, HasTriangles(stored)});
    const std::string crlf = WithCrLfLineEnds(stored);
    if (crlf != stored) inputs.push_back({shown + " (CR LF)", name, crlf, HasTriangles(crlf)});
  }
  PairAnimations(inputs);
  return inputs;
}

}  // namespace rigport::test
