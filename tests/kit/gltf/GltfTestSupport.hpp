// Helpers for the export's tests: the exported file read back, the Khronos
// validator and assimp run on it, and the export called as the command is.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GltfReadBack.hpp"
#include "kit/KitTestSupport.hpp"

namespace rigport::test {

// An executable found on PATH, or empty.
std::string FindProgram(const std::string& name);

// The validator's counts for a file, or why it could not run (no node, no
// gltf-validator package: `npm ci --prefix tests/kit/gltf`).
struct ValidatorReport {
  bool ran = false;
  std::string whyNot;
  int errors = -1, warnings = -1, infos = -1, hints = -1;
  std::string json;  // the whole line the script printed
};
ValidatorReport Validate(const std::string& file);
// Empty when the validator can run here, else why not (for GTEST_SKIP).
std::string ValidatorMissing();

// rigkit export in-process: the exit status and standard error.
struct ExportRun {
  int status = -1;
  std::string err;
};
ExportRun Export(const std::vector<std::string>& inputs, const std::string& output,
                 const std::vector<std::string>& flags = {});

// A .glb read whole; the JSON and the BIN chunk, with a failure when broken.
struct Glb {
  std::string bytes;
  fuzz::GlbFile file;
  std::vector<float> Floats(std::size_t accessor) const;
  std::vector<std::uint32_t> Integers(std::size_t accessor) const;
  const nlohmann::json& Json() const { return file.json; }
};
Glb ReadGlb(const std::string& path);

// Column-major 4x4 matrices, as glTF stores them.
using Matrix = std::array<double, 16>;
Matrix Multiply(const Matrix& a, const Matrix& b);
Matrix NodeMatrix(const nlohmann::json& node);  // from its matrix, or T · R · S
std::array<double, 3> Apply(const Matrix& m, std::array<double, 3> p);
// The node's world matrix: the product of the node matrices from the scene root down.
Matrix WorldMatrix(const nlohmann::json& gltf, std::size_t node);

}  // namespace rigport::test
