// Helpers for rigkit import's tests: glTF files built in the test, the
// import run as the command runs it, and its SMD files read back with
// rigport's own number parser.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "KitTestSupport.hpp"
#include "kit/import/SmdFromGltf.hpp"

namespace rigport::test {

// A glTF document made in a test: its JSON and one binary buffer.
class GltfFixture {
 public:
  GltfFixture();
  nlohmann::json json;
  std::string bin;

  // Bytes appended to the buffer (4-byte aligned) as a view; its index.
  int View(const void* data, std::size_t bytes, std::size_t stride = 0);
  // An accessor over a new view; its index. type: "SCALAR", "VEC3", "MAT4"...
  int Floats(const std::vector<float>& values, const char* type);
  int Integers(const std::vector<std::uint32_t>& values, int componentType, const char* type,
               bool normalized = false);
  int AddNode(nlohmann::json node);
  // A mesh of one primitive with these attributes (name: accessor) and indices.
  int AddMesh(const std::map<std::string, int>& attributes, int indices = -1, int material = -1,
              int mode = 4);

  std::string Glb() const;
  // The JSON with the buffer as a file named binName (written by the caller).
  std::string Gltf(const std::string& binName) const;
};

struct ImportRun {
  int status = -1;
  std::string err;
  std::map<std::string, std::string> files;  // what OUTDIR holds afterwards, by name
};
// Writes bytes to dir/name, imports it into dir/out and reads what is there.
ImportRun Import(const TempDir& dir, const std::string& name, const std::string& bytes,
                 const std::vector<std::string>& flags = {});

// An SMD file read with rigport's number and integer parsers.
struct SmdRead {
  struct Node {
    std::string name;
    int parent;
  };
  struct Corner {
    int node;
    float v[8];  // position, normal, u, v
    std::vector<std::pair<int, float>> links;
  };
  struct Triangle {
    std::string material;
    Corner corners[3];
  };
  std::vector<Node> nodes;
  std::vector<std::vector<std::array<float, 6>>> frames;  // frame, node: position, angles
  std::vector<Triangle> triangles;
};
SmdRead ReadSmd(const std::string& text);

// bytes loaded in-process as rigkit import loads a file, with no files
// beside it; false, failing the test, when they are refused.
bool LoadImport(const std::string& bytes, LoadedGltf& gltf);

// The import of bytes in-process (LoadImport and BuildSmdImport); fails the
// test when it is refused.
SmdImport BuildImport(const std::string& bytes, const SmdImportSettings& settings = {});

// Every number the import writes read back by rigport's parser: exactly the
// float the import computed, and no exponent. Returns how many were checked.
std::size_t ExpectNumbersExact(const SmdImport& model);

// ULP distance of two floats (0 for 0 and -0).
std::int64_t FloatSteps(float a, float b);

}  // namespace rigport::test
