// Replays the export fuzz target's seeds and every input it once failed on;
// a broken invariant aborts the test program.
#include <gtest/gtest.h>

#include <cstdio>

#include "KitExportFuzzTarget.hpp"
#include "KitTestSupport.hpp"

namespace rigport::test {
namespace {

TEST(KitExportFuzzReplay, SeedsAndRegressionInputsKeepEveryInvariant) {
  const std::vector<std::string> inputs = FuzzInputs("KitExport");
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
