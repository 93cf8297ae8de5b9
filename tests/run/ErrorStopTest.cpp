// The error stop seen from outside: exact standard output, exit status 4, and
// which files exist afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run/RunFixtures.hpp"
#include "support/TestSupport.hpp"

namespace rigport::test {
namespace {

using Names = std::vector<std::string>;

// One command line and the number its stop line must carry. The exit status is no field, because
// ExpectStop demands 4 for every case.
struct StopCase {
  const char* what;
  std::vector<std::string> args;
  int number;
};

// Fixture files in every working directory: a model, "scale.txt", a
// subdirectory and a symbolic link to the model.
void MakeFixture(const TempDir& dir) {
  dir.Write("in.smd", kOneTriangleModel);
  dir.Write("scale.txt", kPlainScale);
  // A failed ASSERT returns from this helper only, so the calling test still goes on after it.
  ASSERT_EQ(::mkdir(dir.PathOf("sub").c_str(), 0755), 0);
  // The link text is relative, so it is resolved from the directory that holds the link and
  // reaches this fixture's own in.smd.
  ASSERT_EQ(::symlink("in.smd", dir.PathOf("link.smd").c_str()), 0);
}

void ExpectStop(const StopCase& c, const RunResult& run) {
  EXPECT_TRUE(IsStopLine(run.out, c.number)) << "stdout: \"" << run.out << '"';
  EXPECT_EQ(run.exitStatus, 4);
  // Any finished line will do here, as the wording differs from case to case;
  // StandardErrorNamesTheFile looks at the text itself.
  EXPECT_NE(run.err.find('\n'), std::string::npos) << "no line on standard error";
}

// Runs the case in a fresh fixture and checks that nothing in it changed.
void ExpectStopLeavesFixture(const StopCase& c) {
  TempDir dir;
  MakeFixture(dir);
  const RunResult run = RunRigport(dir, c.args);
  ExpectStop(c, run);
  // The names must stand in the order List gives them. Equality also shows that neither out.txt
  // nor cache.dat was created.
  EXPECT_EQ(dir.List(), (Names{"in.smd", "link.smd", "scale.txt", "sub"}));
  EXPECT_EQ(dir.Read("in.smd"), kOneTriangleModel);
  EXPECT_EQ(dir.Read("scale.txt"), kPlainScale);
}

// Number 2 goes with a missing file, 3 with a path whose directory part is missing or is itself a
// file, and 5 with a directory where a file is needed. The last case adds an existing model as
// fourth argument, to show that it does not stand in for the missing input.
TEST(ErrorStop, FailedFileOperationsStopWithThePlatformErrorNumber) {
  const std::vector<StopCase> cases = {
      {"missing input, mode r", {"r", "missing.smd", "out.txt"}, 2},
      {"missing input, mode o", {"o", "missing.smd", "out.txt"}, 2},
      {"missing input, mode s", {"s", "missing.smd", "out.txt"}, 2},
      {"input in a missing directory", {"r", "nodir/in.smd", "out.txt"}, 3},
      {"input below a file", {"r", "in.smd/x.smd", "out.txt"}, 3},
      {"output in a missing directory", {"r", "in.smd", "nodir/out.txt"}, 3},
      {"input is a directory, mode r", {"r", "sub", "out.txt"}, 5},
      {"input is a directory, mode s", {"s", "sub", "out.txt"}, 5},
      {"output is a directory, mode r", {"r", "in.smd", "sub"}, 5},
      {"output is a directory, mode o", {"o", "in.smd", "sub"}, 5},
      {"output is a directory, mode s", {"s", "in.smd", "sub"}, 5},
      {"a fourth argument changes nothing", {"r", "missing.smd", "out.txt", "in.smd"}, 2},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectStopLeavesFixture(c);
  }
}

TEST(ErrorStop, StandardErrorNamesTheFile) {
  TempDir dir;
  const RunResult run = RunRigport(dir, {"r", "no-such-model.smd", "out.txt"});
  EXPECT_TRUE(IsStopLine(run.out, 2)) << run.out;
  EXPECT_NE(run.err.find("no-such-model.smd"), std::string::npos) << run.err;
  // The first line end must be the last character, so there is exactly one line. For an empty text
  // both sides would be npos and compare equal; the name check above rules that out.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
}

TEST(ErrorStop, RefusedFileNamesCreateNothing) {
  std::vector<StopCase> cases;
  // Thirteen cases in three modes make 39 runs, each in its own fixture. No fixture holds a
  // cache.dat, so that name must be refused even when nothing exists under it yet.
  for (const char* mode : {"r", "o", "s"}) {
    const std::string m = mode;
    const std::vector<StopCase> forMode = {
        {"no input or output", {m}, 2},
        {"empty input, no output", {m, ""}, 2},
        {"input, no output", {m, "in.smd"}, 2},
        {"input, empty output", {m, "in.smd", ""}, 2},
        {"empty input, output", {m, "", "out.txt"}, 2},
        {"output is the input", {m, "in.smd", "in.smd"}, 5},
        {"output is the input by another path", {m, "in.smd", "./in.smd"}, 5},
        {"output is the input by a link", {m, "in.smd", "link.smd"}, 5},
        {"output is cache.dat", {m, "in.smd", "cache.dat"}, 5},
        {"output is ./cache.dat", {m, "in.smd", "./cache.dat"}, 5},
        {"output is cache.dat via a subdirectory", {m, "in.smd", "sub/../cache.dat"}, 5},
        {"output is ./scale.txt", {m, "in.smd", "./scale.txt"}, 5},
        {"output is scale.txt", {m, "in.smd", "scale.txt"}, 5},
    };
    cases.insert(cases.end(), forMode.begin(), forMode.end());
  }
  for (const StopCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ", mode " << c.args[0]);
    ExpectStopLeavesFixture(c);
  }
}

TEST(ErrorStop, ExistingCacheIsNotTakenAsOutput) {
  TempDir dir;
  MakeFixture(dir);
  // A complete run first leaves a real cache.dat, whose bytes are compared again after each
  // refusal.
  ASSERT_EQ(RunRigport(dir, {"r", "in.smd", "out.txt"}).exitStatus, 0);
  const std::string cache = dir.Read("cache.dat");
  ASSERT_FALSE(cache.empty());
  for (const char* mode : {"r", "s"}) {
    const RunResult run = RunRigport(dir, {mode, "in.smd", "cache.dat"});
    EXPECT_TRUE(IsStopLine(run.out, 5)) << mode << ": " << run.out;
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_EQ(dir.Read("cache.dat"), cache) << mode;
  }
}

TEST(ErrorStop, WhatWasWrittenBeforeTheStopStays) {
  TempDir dir;
  dir.Write("in.smd", kOneTriangleModel);  // no scale.txt: the export stage stops
  const RunResult run = RunRigport(dir, {"r", "in.smd", "out.txt"});
  EXPECT_TRUE(IsStopLine(run.out, 2)) << run.out;
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_NE(run.err.find("scale.txt"), std::string::npos) << run.err;
  // Mode r would also write cache.dat; its absence shows that the stop came before that file was
  // created.
  EXPECT_EQ(dir.List(), (Names{"in.smd", "out.txt"}));
  // A finished mode r run leaves a text that starts with "verts", so this beginning belongs to
  // what an earlier stage wrote.
  EXPECT_EQ(dir.Read("out.txt").substr(0, 13), "Velmorandicus");
}

TEST(ErrorStop, ArgumentsAfterTheThirdAreIgnored) {
  TempDir plain, extra;
  for (const TempDir* dir : {&plain, &extra}) MakeFixture(*dir);
  const RunResult three = RunRigport(plain, {"r", "in.smd", "out.txt"});
  // As the third argument cache.dat would be refused with number 5. Here it is the fifth, so the
  // run must succeed and match the three-argument run byte for byte.
  const RunResult five = RunRigport(extra, {"r", "in.smd", "out.txt", "more.txt", "cache.dat"});
  ASSERT_EQ(three.exitStatus, 0) << three.out << three.err;
  EXPECT_EQ(five.exitStatus, 0) << five.out << five.err;
  EXPECT_EQ(five.out, three.out);
  EXPECT_EQ(extra.List(), plain.List());
  EXPECT_EQ(extra.Read("out.txt"), plain.Read("out.txt"));
  EXPECT_EQ(extra.Read("cache.dat"), plain.Read("cache.dat"));
  EXPECT_FALSE(extra.Exists("more.txt"));
}

}  // namespace
}  // namespace rigport::test
