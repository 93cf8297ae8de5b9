// Replays the export fuzz target's seeds and every input it once failed on;
// a broken invariant aborts the test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "KitExportFuzzTarget.hpp"
#include "KitTestSupport.hpp"

namespace rigport::test {
namespace {

TEST(KitExportFuzzReplay, SeedsAndRegressionInputsKeepEveryInvariant) {
  const std::filesystem::path fuzzDir = RIGPORT_FUZZ_DIR;
  std::vector<std::string> inputs;
  for (const char* sub : {"seeds/KitExport", "regressions/KitExport"}) {
    if (!std::filesystem::is_directory(fuzzDir / sub)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(fuzzDir / sub)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path().string());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  EXPECT_FALSE(inputs.empty());
  for (const std::string& file : inputs) {
    std::fprintf(stderr, "replaying %s\n", file.c_str());
    const std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(
        fuzz::FuzzKitExport(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

}  // namespace
}  // namespace rigport::test
