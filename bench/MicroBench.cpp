// Micro-benchmarks of the hot paths: number parsing and text, field
// scanning, and both SMD readers (the reference reader also by stage).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "SmdGenerator.hpp"
#include "base/Context.hpp"
#include "base/Files.hpp"
#include "model/ReferenceModel.hpp"
#include "modelexport/PoseText.hpp"
#include "smd/ReadSmdAnimation.hpp"
#include "smd/ReadSmdReference.hpp"
#include "text/LineOutput.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"
#include "text/RealToText.hpp"
#include "text/RealToTextReference.hpp"

namespace rigport::bench {
namespace {

constexpr std::size_t kSamples = 4096;  // a power of two, masks the index

// The stages' context of every benchmark: one pool, warnings dropped.
const Context& Stages() {
  static OwnedContext context(Console::Warnings::kDropped);
  return context;
}

// The numbers of the generated model as text, in file order.
const std::vector<std::string>& SampleTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    TextFile file = TextFileFromBytes(Stages().blocks, "ref", GenerateReference(1));
    std::string_view line;
    std::string_view fields[9];
    while (out.size() < kSamples && ReadLine(file, line)) {
      SplitFields(Trim(line), ' ', fields, 9);
      for (int k = 1; k < 9 && out.size() < kSamples; ++k) {
        if (!fields[k].empty()) out.emplace_back(fields[k]);
      }
    }
    return out;
  }();
  return texts;
}

// The values the exporters hand over: stored floats (coordinates, normals,
// uv) and their products with a scale factor, formed exactly.
std::vector<long double> ExportValues(float factor) {
  std::vector<long double> values;
  for (const std::string& text : SampleTexts()) {
    values.push_back(static_cast<long double>(ParseReal(text, 0.0f)) * factor);
  }
  return values;
}

void BM_ParseReal(benchmark::State& state) {
  const auto& texts = SampleTexts();
  std::vector<std::string_view> views(texts.begin(), texts.end());
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseReal(views[i++ & (kSamples - 1)], 0.0f));
  }
}
BENCHMARK(BM_ParseReal);

template <std::size_t (*Convert)(long double, char*)>
void RealToTextOn(benchmark::State& state, float factor) {
  const std::vector<long double> values = ExportValues(factor);
  char buffer[kNumberTextCapacity];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Convert(values[i++ & (kSamples - 1)], buffer));
    benchmark::ClobberMemory();
  }
}

void BM_RealToText_StoredFloats(benchmark::State& state) {
  RealToTextOn<RealToText>(state, 1.0f);
}
void BM_RealToText_TimesInch(benchmark::State& state) {
  RealToTextOn<RealToText>(state, 2.54f);
}
void BM_RealToText_TimesMetre(benchmark::State& state) {
  RealToTextOn<RealToText>(state, 0.0254f);
}
void BM_RealToTextReference_StoredFloats(benchmark::State& state) {
  RealToTextOn<RealToTextReference>(state, 1.0f);
}
void BM_RealToTextReference_TimesInch(benchmark::State& state) {
  RealToTextOn<RealToTextReference>(state, 2.54f);
}
BENCHMARK(BM_RealToText_StoredFloats);
BENCHMARK(BM_RealToText_TimesInch);
BENCHMARK(BM_RealToText_TimesMetre);
BENCHMARK(BM_RealToTextReference_StoredFloats);
BENCHMARK(BM_RealToTextReference_TimesInch);

// The exporters' mix: a third each stored, times 2.54, times 0.0254, as the
// exporters hand them over: exact double products.
template <typename Value>
void RealToTextOnMix(benchmark::State& state) {
  std::vector<Value> values;
  const auto& texts = SampleTexts();
  const float factors[] = {1.0f, 2.54f, 0.0254f};
  for (std::size_t k = 0; k < texts.size(); ++k) {
    values.push_back(static_cast<Value>(static_cast<double>(ParseReal(texts[k], 0.0f)) *
                                        static_cast<double>(factors[k % 3])));
  }
  char buffer[kNumberTextCapacity];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RealToText(values[i++ & (kSamples - 1)], buffer));
    benchmark::ClobberMemory();
  }
}
void BM_RealToText_ExportMix(benchmark::State& state) {
  RealToTextOnMix<double>(state);
}
// The same values through the extended-value entry, which rounds to double first.
void BM_RealToText_ExportMixExtended(benchmark::State& state) {
  RealToTextOnMix<long double>(state);
}
BENCHMARK(BM_RealToText_ExportMix);
BENCHMARK(BM_RealToText_ExportMixExtended);

const std::vector<std::string>& VertexLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    TextFile file = TextFileFromBytes(Stages().blocks, "ref", GenerateReference(1));
    std::string_view line;
    bool inTriangles = false;
    while (out.size() < kSamples && ReadLine(file, line)) {
      if (line == "triangles") inTriangles = true;
      if (inTriangles && !line.empty() && line[0] >= '0' && line[0] <= '9') out.emplace_back(line);
    }
    return out;
  }();
  return lines;
}

void BM_FieldAt_Field9(benchmark::State& state) {
  const auto& lines = VertexLines();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FieldAt(lines[i++ % lines.size()], ' ', 9));
  }
}
BENCHMARK(BM_FieldAt_Field9);

void BM_SplitFields_VertexLine(benchmark::State& state) {
  const auto& lines = VertexLines();
  std::string_view fields[9];
  std::size_t i = 0;
  for (auto _ : state) {
    SplitFields(Trim(lines[i++ % lines.size()]), ' ', fields, 9);
    benchmark::DoNotOptimize(fields);
  }
}
BENCHMARK(BM_SplitFields_VertexLine);

// The fused scan that the readers use, on the same vertex lines in place in
// the file's buffer: field 1 as text, fields 2 to 9 parsed.
void BM_ParseRealFields_VertexLine(benchmark::State& state) {
  static const std::string data = GenerateReference(1);
  std::vector<std::string_view> lines;
  TextFile file = TextFileFromBytes(Stages().blocks, "ref", data);
  std::string_view line;
  bool inTriangles = false;
  while (lines.size() < kSamples && ReadLine(file, line)) {
    if (line == "triangles") inTriangles = true;
    if (inTriangles && !line.empty() && line[0] >= '0' && line[0] <= '9') lines.push_back(line);
  }
  float values[8];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseRealFields(lines[i++ & (kSamples - 1)], file.data, values, 8));
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(BM_ParseRealFields_VertexLine);

void BM_ReadLine_Reference(benchmark::State& state) {
  const std::string data = GenerateReference(1);
  TextFile file = TextFileFromBytes(Stages().blocks, "ref", data);
  std::string_view line;
  for (auto _ : state) {
    file.pos = 0;
    while (ReadLine(file, line)) benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ReadLine_Reference)->Unit(benchmark::kMillisecond);

// The whole reader on the largest model: two passes, 65535 distinct corners
// to weld, 20 materials in runs.
void BM_ReadSmdReference_Largest(benchmark::State& state) {
  const std::string data = GenerateReference(1);
  for (auto _ : state) {
    TextFile counting = TextFileFromBytes(Stages().blocks, "ref", data);
    TextFile filling = TextFileFromBytes(Stages().blocks, "ref", data);
    ReferenceModel model;
    ReadSmdReference(Stages(), counting, filling, model);
    benchmark::DoNotOptimize(model.welded.vertexCount);
    model.Release();
  }
}
BENCHMARK(BM_ReadSmdReference_Largest)->Unit(benchmark::kMillisecond);

// The filling pass alone on the largest model, into tables counted and
// touched once beforehand: the line and number parsing without page faults.
void BM_ReadSmdReference_FillingPass(benchmark::State& state) {
  TextFile counting = TextFileFromBytes(Stages().blocks, "ref", GenerateReference(1));
  TextFile filling = TextFileFromBytes(Stages().blocks, "ref", counting.data);
  ReferenceModel model;
  CountSmdReference(Stages(), counting, model);
  for (auto _ : state) {
    filling.pos = 0;
    filling.lineNumber = 0;
    model.materialNames.clear();
    FillSmdReference(Stages(), filling, model);
    benchmark::DoNotOptimize(model.model.vertices);
    benchmark::ClobberMemory();
  }
  model.Release();
}
BENCHMARK(BM_ReadSmdReference_FillingPass)->Unit(benchmark::kMillisecond);

// Welding the 65535 distinct corners of the largest model.
void BM_ReadSmdReference_Welding(benchmark::State& state) {
  TextFile counting = TextFileFromBytes(Stages().blocks, "ref", GenerateReference(1));
  TextFile filling = TextFileFromBytes(Stages().blocks, "ref", counting.data);
  ReferenceModel model;
  CountSmdReference(Stages(), counting, model);
  FillSmdReference(Stages(), filling, model);
  for (auto _ : state) {
    WeldSmdCorners(Stages(), model);
    benchmark::DoNotOptimize(model.welded.vertexCount);
    benchmark::ClobberMemory();
  }
  model.Release();
}
BENCHMARK(BM_ReadSmdReference_Welding)->Unit(benchmark::kMillisecond);

// The whole animation reader on the largest animation (255 nodes by 257
// frames), both passes over one copy of the file held in memory.
void BM_ReadSmdAnimation_Largest(benchmark::State& state) {
  TextFile counting = TextFileFromBytes(Stages().blocks, "anim", GenerateAnimation(1));
  TextFile filling = TextFileFromBytes(Stages().blocks, "anim", counting.data);
  for (auto _ : state) {
    counting.pos = filling.pos = 0;
    counting.lineNumber = filling.lineNumber = 0;
    PoseTable animation;
    ReadSmdAnimation(Stages(), counting, filling, animation);
    benchmark::DoNotOptimize(animation.positions);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ReadSmdAnimation_Largest)->Unit(benchmark::kMillisecond);

// The mesh text's number lines as the exporter writes them, into an output
// file on /dev/null: positions times 2.54, then per corner its normal and
// uv, from the largest model, each vertex and face under one reservation.
// Per number, this is RealToText in place.
void BM_MeshNumberLines_Largest(benchmark::State& state) {
  const std::string data = GenerateReference(1);
  TextFile counting = TextFileFromBytes(Stages().blocks, "ref", data);
  TextFile filling = TextFileFromBytes(Stages().blocks, "ref", data);
  ReferenceModel model;
  ReadSmdReference(Stages(), counting, filling, model);
  // The welded vertices, and the triangles that point into them.
  const ModelRecord& welded = model.welded;
  const ModelRecord& mesh = model.model;
  std::size_t numbers = 0;
  for (auto _ : state) {
    OutputFile file(Stages().blocks, "/dev/null", 0);
    std::size_t cut = 0;
    const auto line = [&](LineBlock& out, std::initializer_list<double> values) {
      out.BeginLine();
      const char* separator = "";
      for (const double v : values) {
        out.Text(separator);
        out.Real(v);
        separator = " ";
      }
      out.EndLine();
    };
    const double scale = 2.54f;
    for (std::uint32_t v = 0; v < welded.vertexCount; ++v) {
      const Vector3 p = welded.vertices[v].position;
      LineBlock out(file, LineRoom(3), cut);
      line(out, {p.x * scale, p.y * scale, p.z * scale});
    }
    for (std::uint32_t t = 0; t < mesh.triangleCount; ++t) {
      const TriangleRecord& triangle = mesh.triangles[t];
      LineBlock out(file, 6 * LineRoom(3), cut);
      for (std::uint16_t corner : triangle.corners) {
        const Vector3 n = welded.vertices[corner].normal;
        line(out, {n.x, n.y, n.z});
      }
      for (int j = 0; j < 3; ++j) line(out, {triangle.uv[j].u, triangle.uv[j].v});
    }
    file.Close();
    numbers += 3u * welded.vertexCount + 15u * mesh.triangleCount;
  }
  state.counters["per_number"] = benchmark::Counter(
      static_cast<double>(numbers), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  model.Release();
}
BENCHMARK(BM_MeshNumberLines_Largest)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rigport::bench

BENCHMARK_MAIN();
