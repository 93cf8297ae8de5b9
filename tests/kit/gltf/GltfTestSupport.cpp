/*
 * Runs the exporter in-process, runs the validator script under node, and reads written glTF back
 * as numbers and matrices for tests to compare. Validate turns each reason it could not get a
 * report into whyNot, so a caller looks at ran before it uses the counts. ReadGlb parses the file
 * once; Floats and Integers then decode accessors from that parsed file, and all three throw when
 * the reader reports an error. The matrix helpers are column-major: NodeMatrix gives a local
 * matrix, WorldMatrix chains those up the parents through Multiply, and Apply moves a point by the
 * result.
 */
#include "GltfTestSupport.hpp"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "kit/gltf/KitExport.hpp"

namespace rigport::test {

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry stands for the current directory, as in a shell: ":/bin" tries "./node"
    // before "/bin/node".
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

namespace {

std::string ValidatorScript() {
  return std::string(RIGPORT_FUZZ_DIR) + "/../tests/kit/gltf/validate.js";
}

// A missing key gives -1, not 0, so a test that expects no errors fails on a report that never
// counted them.
int Count(const nlohmann::json& report, const char* key) {
  return report.contains(key) ? report[key].get<int>() : -1;
}

}  // namespace

std::string ValidatorMissing() {
  if (FindProgram("node").empty()) return "node is not installed: no glTF validation";
  const std::string modules =
      std::string(RIGPORT_FUZZ_DIR) + "/../tests/kit/gltf/node_modules/gltf-validator";
  if (::access(modules.c_str(), R_OK) != 0) {
    return "the gltf-validator package is missing: run `npm ci --prefix tests/kit/gltf` "
           "(tools/setup.sh test does)";
  }
  return {};
}

ValidatorReport Validate(const std::string& file) {
  ValidatorReport report;
  report.whyNot = ValidatorMissing();
  if (!report.whyNot.empty()) return report;
  TempDir here;
  const RunResult run = RunProgram(FindProgram("node"), here, {ValidatorScript(), file}, 300);
  if (run.exitStatus != 0) {
    report.whyNot = "validate.js failed: " + run.err;
    return report;
  }
  // The false turns off exceptions: text that is not JSON comes back as a discarded value, and the
  // next check makes it a reason in whyNot.
  const nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
  if (json.is_discarded()) {
    report.whyNot = "validate.js printed no JSON: " + run.out;
    return report;
  }
  report.ran = true;
  report.errors = Count(json, "errors");
  report.warnings = Count(json, "warnings");
  report.infos = Count(json, "infos");
  report.hints = Count(json, "hints");
  report.json = run.out;
  return report;
}

ExportRun Export(const std::vector<std::string>& inputs, const std::string& output,
                 const std::vector<std::string>& flags) {
  ExportCommandOptions options;
  options.model = inputs.at(0);
  options.animations.assign(inputs.begin() + 1, inputs.end());
  options.output = output;
  // The ++i takes the flag's value along, so {"--scale", "2", "--strict"} goes on at index 2. A
  // flag with no value after it throws from at().
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (flags[i] == "--strict") options.strict = true;
    if (flags[i] == "--scale") options.scale = std::stod(flags.at(++i));
    if (flags[i] == "--fps") options.fps = std::stod(flags.at(++i));
  }
  std::ostringstream err;
  ExportRun run;
  run.status = RunExport(options, err);
  run.err = err.str();
  return run;
}

std::vector<float> Glb::Floats(std::size_t accessor) const {
  std::vector<float> values;
  const std::string error = fuzz::ReadFloats(file, accessor, values);
  if (!error.empty()) throw std::runtime_error(error);
  return values;
}

std::vector<std::uint32_t> Glb::Integers(std::size_t accessor) const {
  std::vector<std::uint32_t> values;
  const std::string error = fuzz::ReadIntegers(file, accessor, values);
  if (!error.empty()) throw std::runtime_error(error);
  return values;
}

Glb ReadGlb(const std::string& path) {
  Glb glb;
  glb.bytes = ReadFileBytes(path);
  const std::string error = fuzz::ParseGlb(glb.bytes, glb.file);
  if (!error.empty()) throw std::runtime_error(path + ": " + error);
  return glb;
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      // Entry (row, k) of a times entry (k, col) of b, so the product applies b to a point first
      // and then a.
      for (int k = 0; k < 4; ++k) sum += a[4 * k + row] * b[4 * col + k];
      m[4 * col + row] = sum;
    }
  }
  return m;
}

Matrix NodeMatrix(const nlohmann::json& node) {
  Matrix m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (node.contains("matrix")) {
    for (int k = 0; k < 16; ++k) m[k] = node["matrix"][k].get<double>();
    return m;
  }
  // With z = w = 0.7071 and x = y = 0, a quarter turn about z, the first column comes out as about
  // (0, 1, 0): x goes to y.
  if (node.contains("rotation")) {
    const double x = node["rotation"][0], y = node["rotation"][1], z = node["rotation"][2],
                 w = node["rotation"][3];
    // The rotation matrix of a unit quaternion, column by column.
    m = {1 - 2 * (y * y + z * z),
         2 * (x * y + z * w),
         2 * (x * z - y * w),
         0,
         2 * (x * y - z * w),
         1 - 2 * (x * x + z * z),
         2 * (y * z + x * w),
         0,
         2 * (x * z + y * w),
         2 * (y * z - x * w),
         1 - 2 * (x * x + y * y),
         0,
         0,
         0,
         0,
         1};
  }
  // This has to follow the rotation, whose assignment replaces all 16 values and would wipe
  // entries 12 to 14.
  if (node.contains("translation")) {
    for (int k = 0; k < 3; ++k) m[12 + k] = node["translation"][k].get<double>();
  }
  return m;
}

std::array<double, 3> Apply(const Matrix& m, std::array<double, 3> p) {
  std::array<double, 3> out{};
  for (int row = 0; row < 3; ++row) {
    out[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
  }
  return out;
}

Matrix WorldMatrix(const nlohmann::json& gltf, std::size_t node) {
  const nlohmann::json& nodes = gltf["nodes"];
  // glTF lists children, not parents, so the links are turned round first; -1 marks a node that no
  // other lists.
  std::vector<int> parent(nodes.size(), -1);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].contains("children")) continue;
    for (const auto& c : nodes[i]["children"]) parent[c.get<std::size_t>()] = static_cast<int>(i);
  }
  Matrix world = NodeMatrix(nodes[node]);
  // Each parent multiplies from the left, so the node's own matrix acts first and the root's last.
  // The walk needs a hierarchy without cycles.
  for (int p = parent[node]; p >= 0; p = parent[static_cast<std::size_t>(p)]) {
    world = Multiply(NodeMatrix(nodes[static_cast<std::size_t>(p)]), world);
  }
  return world;
}

}  // namespace rigport::test
