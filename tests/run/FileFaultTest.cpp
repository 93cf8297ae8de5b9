// File faults: a full device, a missing directory, a directory where a file
// should be, and input that changes between the two reading passes. Every
// failing run is exit status 4 with the stop line alone, and afterwards each
// file holds what the stages before the failure left in it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/RunError.hpp"
#include "smd/ReadSmdAnimation.hpp"
#include "smd/ReadSmdReference.hpp"
#include "support/TestContext.hpp"
#include "support/TestSupport.hpp"
#include "text/Lines.hpp"

namespace rigport::test {
namespace {

const std::string kAnimation = CrLf({"version 1", "nodes", "0 \"root\" -1", "1 \"arm\" 0", "end",
                                     "skeleton", "time 0", "0 0 0 0 0 0 0", "1 1 2 3 0.1 0.2 0.3",
                                     "time 1", "0 4 5 6 0 0 0", "1 7 8 9 1 1 1", "end"});
// The skeleton text of an earlier model run, which no failure may touch.
const std::string kEarlierCache =
    CrLf({"nodes", "0 name -1", "1 name 0", "", "frame", "0 0 0 0 0 0 0", "1 1 0 0 0 0 0"});
const std::string kScale = CrLf({"2", "1"});

std::string Model() {
  return ReadFileBytes(std::string(RIGPORT_EXAMPLES_DIR) + "/lantern.smd");
}

// A working directory with the input for the mode, scale.txt and an earlier cache.dat.
void Prepare(const TempDir& dir, const std::string& mode) {
  dir.Write("in.smd", mode == "s" ? kAnimation : Model());
  dir.Write("scale.txt", kScale);
  dir.Write("cache.dat", kEarlierCache);
}

// The stop line alone, and the inputs of the run as Prepare left them.
void ExpectStop(const TempDir& dir, const std::string& mode, const RunResult& run, int number) {
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_TRUE(IsStopLine(run.out, number)) << "stdout: " << run.out;
  EXPECT_EQ(dir.Read("in.smd"), mode == "s" ? kAnimation : Model());
  if (dir.Exists("scale.txt")) {
    EXPECT_EQ(dir.Read("scale.txt"), kScale);
  }
}

TEST(FileFaults, OutputThatCannotBeWrittenStopsBeforeAnythingElseChanges) {
  struct Case {
    std::string output;
    int number;
  };
  // /dev/full takes the open but refuses every byte; a missing directory refuses the create.
  const std::vector<Case> cases = {{"/dev/full", 305}, {"nodir/out.txt", 3}};
  for (const Case& c : cases) {
    for (const std::string mode : {"r", "o", "s"}) {
      SCOPED_TRACE(mode + " " + c.output);
      TempDir dir;
      Prepare(dir, mode);
      const RunResult run = RunRigport(dir, {mode, "in.smd", c.output});
      ExpectStop(dir, mode, run, c.number);
      EXPECT_EQ(dir.List(), (std::vector<std::string>{"cache.dat", "in.smd", "scale.txt"}));
      EXPECT_EQ(dir.Read("cache.dat"), kEarlierCache);
    }
  }
}

TEST(FileFaults, CacheFileThatCannotBeWrittenLeavesAnEmptyMeshText) {
  struct Case {
    const char* what;
    int number;
  };
  // A directory refuses the create; /dev/full behind a link refuses the first line.
  for (const Case c : {Case{"directory", 5}, Case{"full device", 305}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Prepare(dir, "r");
    ASSERT_EQ(::unlink(dir.PathOf("cache.dat").c_str()), 0);
    if (c.number == 5) {
      ASSERT_EQ(::mkdir(dir.PathOf("cache.dat").c_str(), 0755), 0);
    } else {
      ASSERT_EQ(::symlink("/dev/full", dir.PathOf("cache.dat").c_str()), 0);
    }
    const RunResult run = RunRigport(dir, {"r", "in.smd", "out.txt"});
    // No "fixed" either: the stop comes before the fix step, or before its line is out.
    ExpectStop(dir, "r", run, c.number);
    ASSERT_TRUE(dir.Exists("out.txt"));
    EXPECT_EQ(dir.Read("out.txt"), "");
  }
}

// The readers take the counts from the first pass and fill from the second.
TEST(InputChangedBetweenPasses, ShrinkingIsAReadErrorAndGrowingIsReadUpToTheCounts) {
  const std::string model = Model();
  const std::string modelCut = model.substr(0, model.rfind("brass.bmp"));
  const std::string modelGrown =
      model.substr(0, model.rfind("end")) +
      CrLf({"extra.bmp", "0 9 9 9 0 0 1 0 0", "0 8 8 8 0 0 1 0 0", "0 7 7 7 0 0 1 0 0", "end"});
  struct Case {
    const char* name;
    bool animation;
    std::string counting;
    std::string filling;
    int number;  // 0: read without error
  };
  const std::string animationCut = kAnimation.substr(0, kAnimation.find("time 1"));
  const std::vector<Case> cases = {
      {"model loses its last triangles", false, model, modelCut, kErrorShortRead},
      {"model loses everything after the nodes", false, model,
       model.substr(0, model.find("skeleton")), kErrorShortRead},
      {"model gains triangles", false, model, modelGrown, 0},
      {"animation loses its last frame", true, kAnimation, animationCut, kErrorShortRead},
      {"animation is empty on the second pass", true, kAnimation, "", kErrorShortRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFile counting = TextFileFromBytes(QuietContext().blocks, "in.smd", c.counting);
    TextFile filling = TextFileFromBytes(QuietContext().blocks, "in.smd", c.filling);
    int number = 0;
    try {
      if (c.animation) {
        PoseTable animation;
        ReadSmdAnimation(QuietContext(), counting, filling, animation);
        EXPECT_EQ(animation.frameCount, 2);
      } else {
        ReferenceModel reference;
        ReadSmdReference(QuietContext(), counting, filling, reference);
        EXPECT_EQ(reference.model.triangleCount, 14);
      }
    } catch (const RunError& error) {
      number = error.Number();
    }
    EXPECT_EQ(number, c.number);
  }
}

}  // namespace
}  // namespace rigport::test
