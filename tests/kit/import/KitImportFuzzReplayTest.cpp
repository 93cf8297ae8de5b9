// Replays the import fuzz target's seeds and every input it once failed on;
// a broken invariant aborts the test program.
#include <gtest/gtest.h>

#include <cstdio>

#include "KitImportFuzzTarget.hpp"
#include "KitTestSupport.hpp"

namespace rigport::test {
namespace {

TEST(KitImportFuzzReplay, SeedsAndRegressionInputsKeepEveryInvariant) {
  const std::vector<std::string> inputs = FuzzInputs("KitImport");
  EXPECT_FALSE(inputs.empty());
  for (const std::string& file : inputs) {
    std::fprintf(stderr, "replaying %s\n", file.c_str());
    const std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(
        fuzz::FuzzKitImport(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

}  // namespace
}  // namespace rigport::test
