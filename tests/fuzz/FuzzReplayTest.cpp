// Replays the hand-made seeds and every input a fuzz target once failed on
// through the same target bodies; a broken invariant aborts the test binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzTargets.hpp"
#include "support/TestSupport.hpp"

namespace rigport::test {
namespace {

using Target = int (*)(const std::uint8_t*, std::size_t);

struct Surface {
  const char* name;
  Target target;
};

// Test names carry the target's name, not the bytes of the parameter.
void PrintTo(const Surface& surface, std::ostream* out) {
  *out << surface.name;
}

const Surface kSurfaces[] = {
    {"SmdReference", fuzz::FuzzSmdReference},
    {"SmdAnimation", fuzz::FuzzSmdAnimation},
    {"ModelContainer", fuzz::FuzzModelContainer},
    {"AnimationContainer", fuzz::FuzzAnimationContainer},
    {"ModelExport", fuzz::FuzzModelExport},
    {"AnimationExport", fuzz::FuzzAnimationExport},
    {"TextRules", fuzz::FuzzTextRules},
};

// The export targets work in a private directory; give the test its own back.
class FuzzReplay : public ::testing::TestWithParam<Surface> {
 protected:
  void SetUp() override { home_ = std::filesystem::current_path(); }
  void TearDown() override {
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(fuzz::PrivateDirectory());
  }
  std::filesystem::path home_;
};

TEST_P(FuzzReplay, SeedsAndRegressionInputsKeepEveryInvariant) {
  const Surface surface = GetParam();
  const std::vector<std::string> inputs = FuzzInputs(surface.name);
  EXPECT_FALSE(inputs.empty()) << "no seeds for " << surface.name;
  for (const std::string& file : inputs) {
    // Named first: a finding aborts, and the log then ends with the input.
    std::fprintf(stderr, "replaying %s\n", file.c_str());
    const std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(surface.target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kSurfaces),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rigport::test
