// Replays the fixer's seeds and every input it once failed on through the
// fuzz target's body; a broken invariant aborts the test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "KitFuzzTargets.hpp"
#include "KitTestSupport.hpp"

namespace rigport::test {
namespace {

std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
  std::vector<std::string> files;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(KitFuzzReplay, SeedsAndRegressionInputsKeepEveryInvariant) {
  const std::filesystem::path fuzzDir = RIGPORT_FUZZ_DIR;
  std::vector<std::string> inputs = FilesIn(fuzzDir / "seeds" / "KitFix");
  EXPECT_FALSE(inputs.empty());
  for (const std::string& file : FilesIn(fuzzDir / "regressions" / "KitFix")) {
    inputs.push_back(file);
  }
  for (const std::string& file : inputs) {
    std::fprintf(stderr, "replaying %s\n", file.c_str());
    const std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(fuzz::FuzzKitFix(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              0);
  }
}

}  // namespace
}  // namespace rigport::test
