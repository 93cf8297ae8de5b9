// The public API against the built program: a Session's results are, byte
// for byte, what `rigport r` and `rigport s` leave in OUTPUT and cache.dat
// and print, for every corpus file converted and refused; its readers'
// tables are the ones those texts are written from; and Sessions on eight
// threads at once give the bytes of one.
#include <gtest/gtest.h>

#include <atomic>
#include <rigport/rigport.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiCorpus.hpp"
#include "support/TestSupport.hpp"

namespace rigport::test {
namespace {

const std::vector<ApiInput>& Inputs() {
  static const std::vector<ApiInput> inputs = ApiInputs();
  return inputs;
}

// The scale.txt texts the comparisons run under, and the settings they read as.
const struct {
  const char* text;
  Settings settings;
} kScales[] = {{"1\r\n0\r\n", {1.0f, 0.0f}}, {"2.54\r\n1\r\n", {2.54f, 1.0f}}};

std::string FileOrEmpty(const TempDir& dir, const char* name) {
  return dir.Exists(name) ? dir.Read(name) : std::string();
}

// Standard error as the program writes it: each warning line, then the
// stop's line.
std::string StandardError(const std::vector<std::string>& warnings, const Failure& failure) {
  std::string err;
  for (const std::string& line : warnings) err += line + "\n";
  if (failure.number != 0) err += failure.message + "\n";
  return err;
}

// The stop line the program prints, from the failure's number and site.
std::string StopLine(const Failure& failure) {
  std::ostringstream site;
  site << std::hex << std::uppercase;
  site.width(8);
  site.fill('0');
  site << failure.site;
  return StopPrefix(failure.number) + site.str();
}

void ExpectFailureAsPrinted(const Failure& failure, const std::string& console, int exitStatus,
                            const std::string& label) {
  if (failure.number == 0) {
    EXPECT_EQ(exitStatus, 0) << label;
    EXPECT_TRUE(failure.message.empty()) << label;
    return;
  }
  EXPECT_EQ(exitStatus, 4) << label;
  EXPECT_NE(console.find(StopLine(failure)), std::string::npos) << label << ": " << console;
}

TEST(Session, ModelsAreTheCommandLinesBytesConvertedOrRefused) {
  std::size_t converted = 0, refused = 0;
  Session session;
  for (const ApiInput& input : Inputs()) {
    for (const auto& scale : kScales) {
      const std::string label = input.label + " under " + scale.text;
      TempDir dir;
      dir.Write(input.name, input.bytes);
      dir.Write("scale.txt", scale.text);
      const RunResult run = RunRigport(dir, {"r", input.name, "out.txt"});
      const ModelResult result = session.ConvertModel(input.bytes, input.name, scale.settings);
      EXPECT_EQ(result.mesh, FileOrEmpty(dir, "out.txt")) << label;
      EXPECT_EQ(result.skeleton, FileOrEmpty(dir, "cache.dat")) << label;
      EXPECT_EQ(result.console, run.out) << label;
      EXPECT_EQ(StandardError(result.warnings, result.failure), run.err) << label;
      ExpectFailureAsPrinted(result.failure, result.console, run.exitStatus, label);
      ++(result.failure.number == 0 ? converted : refused);
    }
  }
  EXPECT_GT(converted, 0u);
  if (!SharedDir("corpus").empty()) {
    EXPECT_GE(converted, 40u);
    EXPECT_GE(refused, 40u);  // the LF-only files, and animations given as models
  }
}

TEST(Session, AnimationsAreTheCommandLinesBytesAgainstTheSkeletonGiven) {
  Session session;
  std::size_t converted = 0, refused = 0;
  const std::vector<ApiInput>& inputs = Inputs();
  const std::string lantern = ReadFileBytes(std::string(RIGPORT_EXAMPLES_DIR) + "/lantern.smd");
  const std::string lanternSkeleton =
      session.ConvertModel(lantern, "lantern.smd", Settings{}).skeleton;
  ASSERT_FALSE(lanternSkeleton.empty());
  for (const ApiInput& input : inputs) {
    for (const auto& scale : kScales) {
      // Its model's skeleton, else another model's: a node count that
      // differs is warned about, the same way.
      const std::string skeleton =
          input.skeletonOf >= 0 ? session
                                      .ConvertModel(inputs[input.skeletonOf].bytes,
                                                    inputs[input.skeletonOf].name, scale.settings)
                                      .skeleton
                                : lanternSkeleton;
      const std::string label = input.label + " under " + scale.text;
      TempDir dir;
      dir.Write(input.name, input.bytes);
      dir.Write("scale.txt", scale.text);
      dir.Write("cache.dat", skeleton);
      const RunResult run = RunRigport(dir, {"s", input.name, "out.txt"});
      const AnimationResult result =
          session.ConvertAnimation(input.bytes, input.name, skeleton, scale.settings);
      EXPECT_EQ(result.text, FileOrEmpty(dir, "out.txt")) << label;
      EXPECT_EQ(result.console, run.out) << label;
      EXPECT_EQ(StandardError(result.warnings, result.failure), run.err) << label;
      ExpectFailureAsPrinted(result.failure, result.console, run.exitStatus, label);
      ++(result.failure.number == 0 ? converted : refused);
    }
  }
  EXPECT_GT(converted, 0u);
  if (!SharedDir("corpus").empty()) {
    EXPECT_GE(converted, 20u);
    EXPECT_GE(refused, 20u);
  }
}

// scale.txt read by the library as the program reads it: the same settings
// (the mesh of a model converted with them is the program's) and the same
// warnings.
TEST(Session, ScaleTextReadsAsTheProgramReadsIt) {
  const std::string model = ReadFileBytes(std::string(RIGPORT_EXAMPLES_DIR) + "/lantern.smd");
  const char* const texts[] = {"2,5\r\n1\r\n", "1e3\r\n0\r\n",   "abc\r\nyes\r\n",
                               "\r\n1\r\n",    "1\n1\n",         "",
                               "0.5",          "-3\r\n0.001\r\n"};
  Session session;
  for (const char* text : texts) {
    TempDir dir;
    dir.Write("m.smd", model);
    dir.Write("scale.txt", text);
    const RunResult run = RunRigport(dir, {"r", "m.smd", "out.txt"});
    ASSERT_EQ(run.exitStatus, 0) << text;
    std::vector<std::string> warnings;
    const Settings settings = ParseScaleText(text, warnings);
    const Settings quietly = ParseScaleText(text);
    EXPECT_EQ(quietly.positionScale, settings.positionScale) << text;
    EXPECT_EQ(quietly.fixSwitch, settings.fixSwitch) << text;
    const ModelResult result = session.ConvertModel(model, "m.smd", settings);
    EXPECT_EQ(result.mesh, dir.Read("out.txt")) << text;
    EXPECT_EQ(result.skeleton, dir.Read("cache.dat")) << text;
    EXPECT_EQ(result.console, run.out) << text;
    std::vector<std::string> all = warnings;
    all.insert(all.end(), result.warnings.begin(), result.warnings.end());
    EXPECT_EQ(StandardError(all, result.failure), run.err) << text;
  }
  std::vector<std::string> warnings;
  EXPECT_EQ(ParseScaleText("2,5\r\n1\r\n", warnings).positionScale, 2.5f);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(ParseScaleText("1e3\r\n0\r\n", warnings).positionScale, 0.0f);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("scale.txt: line 1"), std::string::npos) << warnings[0];
}

// Counts the lines of a text that start with prefix.
std::size_t LinesStarting(const std::string& text, const std::string& prefix) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (text.compare(at, prefix.size(), prefix) == 0) ++count;
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return count;
}

// The readers' tables are what the texts are written from: the skeleton
// text's node lines hold the parents, the mesh text counts the welded
// vertices and the faces; a file the conversion refuses the reader refuses
// with the same failure.
TEST(Session, ReadersGiveTheTablesTheTextsAreWrittenFrom) {
  Session session;
  std::size_t models = 0, animations = 0;
  for (const ApiInput& input : Inputs()) {
    if (input.model) {
      const ModelResult converted = session.ConvertModel(input.bytes, input.name, Settings{});
      const ModelReading reading = session.ReadModel(input.bytes, input.name);
      EXPECT_EQ(reading.failure.number, converted.failure.number) << input.label;
      EXPECT_EQ(reading.failure.site, converted.failure.site) << input.label;
      EXPECT_EQ(reading.failure.message, converted.failure.message) << input.label;
      if (reading.failure.number != 0) {
        EXPECT_TRUE(reading.nodes.empty() && reading.vertices.empty()) << input.label;
        continue;
      }
      ++models;
      std::string nodeLines;
      for (std::size_t i = 0; i < reading.nodes.size(); ++i) {
        nodeLines +=
            std::to_string(i) + " name " + std::to_string(reading.nodes[i].parent) + "\r\n";
      }
      EXPECT_EQ(converted.skeleton.substr(7, nodeLines.size()), nodeLines) << input.label;
      EXPECT_EQ(reading.basePose.size(), reading.nodes.size()) << input.label;
      EXPECT_EQ(converted.mesh.substr(0, converted.mesh.find("\r\n", 7) + 2),
                "verts\r\n" + std::to_string(reading.vertices.size()) + "\r\n")
          << input.label;
      EXPECT_EQ(LinesStarting(converted.mesh, "face"), reading.triangles.size()) << input.label;
      for (const Triangle& triangle : reading.triangles) {
        ASSERT_LT(static_cast<std::size_t>(triangle.material), reading.materials.size());
        for (std::uint16_t v : triangle.vertices) ASSERT_LT(v, reading.vertices.size());
      }
      EXPECT_LE(reading.materialList.size(), 255u) << input.label;
    } else {
      const AnimationReading reading = session.ReadAnimation(input.bytes, input.name);
      if (reading.failure.number != 0) continue;
      ++animations;
      EXPECT_GE(reading.frameCount, 1u) << input.label;
      EXPECT_EQ(reading.poses.size(), reading.frameCount * reading.nodes.size()) << input.label;
    }
  }
  EXPECT_GT(models, 0u);
  EXPECT_GT(animations, 0u);
}

// The example's names and base pose as its file gives them.
TEST(Session, ReadModelGivesNamesParentsAndPoseOfTheExample) {
  const std::string model = ReadFileBytes(std::string(RIGPORT_EXAMPLES_DIR) + "/lantern.smd");
  Session session;
  const ModelReading reading = session.ReadModel(model, "lantern.smd");
  ASSERT_EQ(reading.failure.number, 0) << reading.failure.message;
  ASSERT_GE(reading.nodes.size(), 2u);
  EXPECT_EQ(reading.nodes[0].parent, -1);
  for (std::size_t i = 0; i < reading.nodes.size(); ++i) {
    EXPECT_NE(model.find("\"" + reading.nodes[i].name + "\""), std::string::npos)
        << reading.nodes[i].name;
  }
  const ModelReading bad = session.ReadModel("nodes\r\nend\r\n", "bad.smd");
  EXPECT_EQ(bad.failure.number, 100);
  EXPECT_EQ(bad.failure.message.rfind("rigport: bad.smd: line ", 0), 0u) << bad.failure.message;
}

// What one Session gives, computed once: each model's mesh, skeleton and
// console, each animation's text against its model's skeleton.
struct Expected {
  std::vector<std::string> bytes;
};

Expected ConvertAll(Session& session, std::size_t first) {
  const std::vector<ApiInput>& inputs = Inputs();
  Expected out;
  out.bytes.resize(inputs.size());
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const std::size_t i = (first + k) % inputs.size();
    const ApiInput& input = inputs[i];
    const Settings settings{2.54f, 1.0f};
    std::string skeleton;
    if (!input.model) {
      if (input.skeletonOf < 0) continue;
      const ApiInput& model = inputs[input.skeletonOf];
      skeleton = session.ConvertModel(model.bytes, model.name, settings).skeleton;
      const AnimationResult result =
          session.ConvertAnimation(input.bytes, input.name, skeleton, settings);
      out.bytes[i] = result.text + '\0' + result.console + '\0' +
                     StandardError(result.warnings, result.failure);
    } else {
      const ModelResult result = session.ConvertModel(input.bytes, input.name, settings);
      out.bytes[i] = result.mesh + '\0' + result.skeleton + '\0' + result.console + '\0' +
                     StandardError(result.warnings, result.failure);
    }
  }
  return out;
}

TEST(Session, EightSessionsOnEightThreadsGiveTheBytesOfOne) {
  Session single;
  const Expected expected = ConvertAll(single, 0);
  constexpr int kThreads = 8;
  std::vector<Expected> results(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&results, &ready, t] {
      Session session;
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();  // all start together
      // Each from another input, so that different files meet at once.
      results[t] = ConvertAll(session, static_cast<std::size_t>(t) * 7);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<ApiInput>& inputs = Inputs();
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_TRUE(results[t].bytes[i] == expected.bytes[i])
          << "thread " << t << ": " << inputs[i].label;
    }
  }
}

// A Session moved from is usable again; one moved to goes on as the first.
TEST(Session, AMovedSessionGoesOn) {
  const std::string model = ReadFileBytes(std::string(RIGPORT_EXAMPLES_DIR) + "/lantern.smd");
  Session first;
  const ModelResult before = first.ConvertModel(model, "lantern.smd", Settings{});
  Session second = std::move(first);
  EXPECT_EQ(second.ConvertModel(model, "lantern.smd", Settings{}).mesh, before.mesh);
  EXPECT_EQ(first.ConvertModel(model, "lantern.smd", Settings{}).mesh, before.mesh);  // NOLINT
}

}  // namespace
}  // namespace rigport::test
