/*
 * Builds small SMD files, moves whole folders to and from maps of relative path to bytes, and runs
 * the batch within the test process. Model and Anim give equal node lists for equal names, which
 * is what lets a batch pair them. ExpectSameAsByHand then checks a working folder against one made
 * by running the programs file by file.
 */
#include "BatchTestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/batch/BatchManifest.hpp"

namespace rigport::test {

namespace fs = std::filesystem;

namespace {

// The nodes form a chain, each one the child of the one before: {"root", "arm"} gives parents -1
// and 0. The index is cast before 1 is taken away, since an unsigned 0 would wrap round.
std::vector<std::string> NodeLines(const std::vector<std::string>& names) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < names.size(); ++i) {
    lines.push_back(std::to_string(i) + " \"" + names[i] + "\" " +
                    std::to_string(static_cast<int>(i) - 1));
  }
  return lines;
}

}  // namespace

// Needs at least one name, because the corners take their node modulo the number of names.
// Different offsets give models with the same nodes but different vertices.
std::vector<std::string> Model(const std::vector<std::string>& names, int offset) {
  std::vector<std::string> lines = {"version 1", "nodes"};
  for (const std::string& line : NodeLines(names)) lines.push_back(line);
  lines.insert(lines.end(), {"end", "skeleton", "time 0"});
  for (std::size_t i = 0; i < names.size(); ++i) {
    lines.push_back(std::to_string(i) + " 0 " + std::to_string(i) + ".5 1 0 0 0.25");
  }
  lines.insert(lines.end(), {"end", "triangles"});
  for (int t = 0; t < 4; ++t) {
    lines.push_back(t % 2 ? "skin" : "cloth");
    for (int c = 0; c < 3; ++c) {
      // With offset 0 and two names, t = 2 and c = 1 give v = 7 and the line "1 7 2.125 -1 0 0 1
      // 0.5 1.5".
      const int v = offset + t * 3 + c;
      lines.push_back(std::to_string(c % names.size()) + " " + std::to_string(v) + " " +
                      std::to_string(v % 5) + ".125 -" + std::to_string(c) + " 0 0 1 0.5 " +
                      std::to_string(c) + ".5");
    }
  }
  lines.push_back("end");
  return lines;
}

// The frame number is also each node's first coordinate, so frames differ; 0 frames leave the
// skeleton section empty.
std::vector<std::string> Anim(const std::vector<std::string>& names, int frames) {
  std::vector<std::string> lines = {"version 1", "nodes"};
  for (const std::string& line : NodeLines(names)) lines.push_back(line);
  lines.insert(lines.end(), {"end", "skeleton"});
  for (int f = 0; f < frames; ++f) {
    lines.push_back("  time " + std::to_string(f));  // indented, as decompilers write it
    for (std::size_t i = 0; i < names.size(); ++i) {
      lines.push_back(std::to_string(i) + "\t" + std::to_string(f) + " 1.5e-02 " +
                      std::to_string(i) + " 0 0.5 0");
    }
  }
  lines.push_back("end");
  return lines;
}

void WriteTree(const std::string& root, const Tree& tree) {
  for (const auto& [path, bytes] : tree) {
    const fs::path file = fs::path(root) / path;
    fs::create_directories(file.parent_path());
    // Binary mode keeps line ends as given, and the temporary stream closes the file at the end of
    // the statement.
    std::ofstream(file, std::ios::binary) << bytes;
  }
}

Tree ReadTree(const std::string& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // is_regular_file follows links, so links are ruled out separately. Folders leave no entry of
    // their own; Entries lists them.
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    tree[fs::relative(entry.path(), root).string()] = ReadFileBytes(entry.path().string());
  }
  return tree;
}

Tree ReadOutputs(const std::string& root) {
  Tree tree = ReadTree(root);
  // Keys are relative to root, so only a manifest directly in it is dropped.
  tree.erase(kManifestName);
  return tree;
}

std::vector<std::string> Names(const Tree& tree) {
  std::vector<std::string> names;
  for (const auto& entry : tree) names.push_back(entry.first);
  return names;
}

std::vector<std::string> Entries(const std::string& root) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    entries.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

BatchRun Batch(BatchOptions options) {
  if (options.jobs == 0) options.jobs = 4;
  std::ostringstream out, err;
  const int status = RunBatch(options, out, err);
  return {status, out.str(), err.str()};
}

BatchOptions Options(const TempDir& dir) {
  BatchOptions options;
  options.source = dir.PathOf("src");
  options.output = dir.PathOf("out");
  return options;
}

void ExpectSameAsByHand(const std::string& srcRoot, const std::string& workDir,
                        const std::string& model, const std::string& modelText,
                        const std::vector<std::pair<std::string, std::string>>& animations,
                        const std::string& scaleText, bool strict) {
  TempDir hand;
  hand.Write("scale.txt", scaleText);
  // Unless strict, every input is fixed into the same in.smd, so a returned path holds only until
  // the next call.
  const auto input = [&](const std::string& source) {
    if (strict) return srcRoot + "/" + source;
    EXPECT_EQ(RunRigkit(hand, {"fix", "-q", srcRoot + "/" + source, "in.smd"}).exitStatus, 0)
        << source;
    return hand.PathOf("in.smd");
  };
  ASSERT_EQ(RunRigport(hand, {"r", input(model), modelText}).exitStatus, 0) << model;
  for (const auto& [anim, name] : animations) {
    ASSERT_EQ(RunRigport(hand, {"s", input(anim), name}).exitStatus, 0) << anim;
  }
  // The fixed input is no output and would otherwise be expected in workDir.
  if (!strict) fs::remove(hand.PathOf("in.smd"));
  const Tree expected = ReadTree(hand.Path());
  const Tree actual = ReadTree(workDir);
  // Comparing the names catches extra files in workDir, which the loop over the expected ones
  // would pass by.
  EXPECT_EQ(Names(actual), Names(expected)) << workDir;
  for (const auto& [name, bytes] : expected) {
    EXPECT_TRUE(actual.count(name) && actual.at(name) == bytes) << workDir << "/" << name;
  }
}

}  // namespace rigport::test
