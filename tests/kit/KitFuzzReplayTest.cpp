// Replays the fixer's seeds and every input it once failed on through the
// fuzz target's body; a broken invariant aborts the test program.
#include <gtest/gtest.h>

#include <cstdio>

#include "KitFuzzTargets.hpp"
#include "KitTestSupport.hpp"

namespace rigport::test {
namespace {

TEST(KitFuzzReplay, SeedsAndRegressionInputsKeepEveryInvariant) {
  const std::vector<std::string> inputs = FuzzInputs("KitFix");
  EXPECT_FALSE(inputs.empty());
  for (const std::string& file : inputs) {
    std::fprintf(stderr, "replaying %s\n", file.c_str());
    const std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(fuzz::FuzzKitFix(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              0);
  }
}

}  // namespace
}  // namespace rigport::test
