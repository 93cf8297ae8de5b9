// Runs the number code the way a conversion does, one stage per function,
// so that callgrind's inclusive counts of those functions give the
// instructions per number (bench/counts.sh):
//
//   NumberCounts parse FILE    every data line as the reader reads it:
//                              ParseDataLines, over the vertex lines of a
//                              model (8 numbers each) or the pose lines of
//                              an animation (6 each)
//   NumberCounts format FILE SCALE
//                              the numbers the export writes for that file,
//                              through RealToText: WriteNumbers
//
// Both print how many numbers they handled.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/Blocks.hpp"
#include "smd/SmdScan.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"
#include "text/ParseRealFast.hpp"
#include "text/RealToText.hpp"

namespace {

using rigport::FieldsLine;
using rigport::ReadStep;
using rigport::ReadStop;
using rigport::TextFile;

// lines data lines of count numbers each, parsed into values.
[[gnu::noinline]] void ParseDataLines(TextFile& file, std::size_t lines, std::size_t count,
                                      float* values) {
  FieldsLine read;
  for (std::size_t i = 0; i < lines; ++i) {
    if (!rigport::ReadFieldsLine(file, values + i * count, count, read)) std::exit(1);
  }
}

[[gnu::noinline]] std::size_t WriteNumbers(const std::vector<double>& values, char* out) {
  std::size_t written = 0;
  for (const double v : values) written += rigport::RealToText(v, out + (written & 0xFFFF));
  return written;
}

bool IsModel(TextFile& file) {
  return std::string_view(file.data.view()).find("\ntriangles\r") != std::string_view::npos;
}

// The data lines' numbers, in file order, as the readers read them.
std::vector<float> ReadNumbers(TextFile& file, bool model, std::size_t& numbers) {
  rigport::Unobserved unobserved;
  std::vector<float> values;
  std::string_view line;
  if (model) {
    rigport::SearchKeyword(file, unobserved, ReadStep::Triangles, ReadStop::NoTriangles,
                           "triangles", 0);
    std::vector<float> corner(3 * 8);
    while (ReadLine(file, line) && line != "end") {  // the material line
      ParseDataLines(file, 3, 8, corner.data());
      values.insert(values.end(), corner.begin(), corner.end());
    }
  } else {
    rigport::SearchKeyword(file, unobserved, ReadStep::Nodes, ReadStop::NoNodes, "nodes", 0);
    const std::uint32_t nodes = rigport::CountSectionLines(file, unobserved, ReadStep::NodesEnd,
                                                           ReadStop::NodesNotClosed, "nodes", 0);
    rigport::SearchKeyword(file, unobserved, ReadStep::Time0, ReadStop::NoTime0, "time 0", 0);
    std::vector<float> frame(6 * nodes);
    do {
      ParseDataLines(file, nodes, 6, frame.data());
      values.insert(values.end(), frame.begin(), frame.end());
    } while (ReadLine(file, line) && line != "end");  // the time line
  }
  numbers = values.size();
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: NumberCounts parse FILE | format FILE SCALE\n");
    return 2;
  }
  const std::string mode = argv[1];
  rigport::BlockPool pool;
  TextFile file = rigport::OpenTextFile(pool, argv[2], 0);
  const bool model = IsModel(file);
  std::size_t numbers = 0;
  const std::vector<float> values = ReadNumbers(file, model, numbers);
  if (mode == "parse") {
    std::printf("%zu numbers parsed\n", numbers);
    return 0;
  }
  if (mode != "format" || argc < 4) return 2;
  // What the export writes from them: positions times the scale, the rest as
  // stored; a model's vertices each once and their normals once per corner,
  // an approximation of the mesh text's count that keeps every value's kind.
  const double scale = static_cast<float>(std::strtod(argv[3], nullptr));
  std::vector<double> out;
  const std::size_t stride = model ? 8 : 6;
  for (std::size_t i = 0; i + stride <= values.size(); i += stride) {
    for (std::size_t k = 0; k < stride; ++k) {
      const double v = values[i + k];
      out.push_back(k < 3 ? v * scale : v);
    }
  }
  char buffer[0x10000 + rigport::kNumberTextCapacity];
  const std::size_t bytes = WriteNumbers(out, buffer);
  std::printf("%zu numbers written, %zu bytes\n", out.size(), bytes);
  return 0;
}
