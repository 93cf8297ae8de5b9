/*
 * Runs the program without a first argument, or with one that is not exactly r, s or o, and
 * expects the usage line, exit status 0 and an empty directory.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.hpp"

namespace rigport::test {
namespace {

const char kUsage[] = "usage: rigport.exe [r|s|o] [filename] [output]\r\n";

TEST(Usage, AnyOtherFirstArgumentPrintsTheUsageLineAndTouchesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {""}, {"R"}, {"x"}, {"rs"}, {"-r"}, {"S", "in.smd", "out.txt"}, {"O", "a", "b"}};
  for (const auto& args : cases) {
    TempDir dir;
    const RunResult run = RunRigport(dir, args);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, kUsage);
    // The 48 characters include the CR LF.
    EXPECT_EQ(std::string(kUsage).size(), 48u);
    EXPECT_TRUE(dir.List().empty());
  }
}

}  // namespace
}  // namespace rigport::test
