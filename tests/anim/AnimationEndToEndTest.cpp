#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "anim/ExportAnimationText.hpp"
#include "base/Files.hpp"
#include "support/TestContext.hpp"
#include "support/TestSupport.hpp"

namespace rigport::test {
namespace {

// The skeleton text a mode-r run leaves for a 2-node model.
const std::vector<std::string> kSkeleton2 = {"nodes", "0 name -1",     "1 name 0",     "",
                                             "frame", "0 0 0 0 0 0 0", "1 1 2 3 0 0 0"};

// An SMD animation of nodes nodes; each frame is given by its pose lines.
std::string Smd(std::size_t nodes, const std::vector<std::vector<std::string>>& frames) {
  // Pose lines are copied as given and not checked against the node count, which lets a test build
  // a frame block that is too short. Frames are numbered from 0 in their time lines, and every
  // bone gets parent -1.
  std::vector<std::string> lines = {"version 1", "nodes"};
  for (std::size_t n = 0; n < nodes; ++n) {
    lines.push_back(std::to_string(n) + " \"bone" + std::to_string(n) + "\" -1");
  }
  lines.insert(lines.end(), {"end", "skeleton"});
  for (std::size_t f = 0; f < frames.size(); ++f) {
    lines.push_back("time " + std::to_string(f));
    lines.insert(lines.end(), frames[f].begin(), frames[f].end());
  }
  lines.push_back("end");
  return CrLf(lines);
}

// A working directory holding scale.txt, cache.dat and anim.smd.
struct Scene {
  TempDir dir;
  // The default scale.txt has position scale 1 and fix switch 0, so the poses come out unchanged
  // unless a test passes its own.
  Scene(const std::string& smd, const std::string& scale = "1\r\n0\r\n",
        const std::string& cache = CrLf(kSkeleton2)) {
    dir.Write("anim.smd", smd);
    dir.Write("scale.txt", scale);
    dir.Write("cache.dat", cache);
  }
  RunResult Run() const { return RunRigport(dir, {"s", "anim.smd", "out.txt"}); }
  std::string Output() const { return dir.Read("out.txt"); }
};

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(AnimationEndToEnd, TwoNodesTwoFramesGiveTheFullText) {
  // The fractions are sums of powers of two, so they survive the way through float and come out
  // with the same digits.
  const Scene scene(Smd(2, {{"0 1.5 -2 0.25 0.5 -0.75 3", "1 4 5 6 7 8 9"},
                            {"0 -1 -2 -3 -4 -5 -6", "1 0.125 0 0 1 0 0"}}));
  const RunResult run = scene.Run();
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> expected = Concat({
      {"action", "name", "0", "3", "2", ""},
      kSkeleton2,
      {"", "frame", "0 1.5 -2 0.25 0.5 -0.75 3", "1 4 5 6 7 8 9"},
      {"", "frame", "0 -1 -2 -3 -4 -5 -6", "1 0.125 0 0 1 0 0"},
  });
  ASSERT_EQ(expected.size(), 21u);
  EXPECT_EQ(scene.Output(), CrLf(expected));
  EXPECT_EQ(scene.dir.Read("cache.dat"), CrLf(kSkeleton2));  // only read
}

TEST(AnimationEndToEnd, ModeRThenModeSRunsInOneDirectory) {
  TempDir dir;
  const std::string examples = RIGPORT_EXAMPLES_DIR;
  for (const char* name : {"lantern.smd", "lantern_swing.smd", "scale.txt"}) {
    dir.Write(name, ReadFileBytes(examples + "/" + name));
  }
  // A single frame for the 3 nodes the lantern skeleton has, so no warning about differing node
  // counts is due.
  dir.Write("still.smd", Smd(3, {{"0 0 0 0 0 0 0", "1 0 0 4.25 0 0 0", "2 0 0 6.5 0.5 0 0"}}));
  const RunResult model = RunRigport(dir, {"r", "lantern.smd", "lantern.txt"});
  ASSERT_EQ(model.exitStatus, 0) << model.out << model.err;
  const std::string skeleton = dir.Read("cache.dat");
  ASSERT_FALSE(skeleton.empty());
  const std::string header = CrLf({"action", "name", "0"});

  const RunResult swing = RunRigport(dir, {"s", "lantern_swing.smd", "swing.txt"});
  EXPECT_EQ(swing.exitStatus, 0) << swing.out << swing.err;
  EXPECT_EQ(swing.err, "");
  const std::string swingText = dir.Read("swing.txt");
  // The cached bytes are compared as they are, which works because this skeleton's lines are short
  // enough not to be cut and end in CR LF.
  const std::string swingHead = header + CrLf({"9", "3", ""}) + skeleton;
  EXPECT_EQ(swingText.substr(0, swingHead.size()), swingHead);
  // The two long values have 15 significant digits, so they show the rounding of the stored float
  // and would catch a change in precision.
  const std::string lastFrame =
      CrLf({"", "frame", "0 0 0 0 0 0 0", "1 0 0 4.25 0 0 1.57079601287842",
            "2 0 0 6.5 -0.0467340014874935 0 0"});
  // Without this the subtraction below could wrap around for a short text.
  ASSERT_GE(swingText.size(), lastFrame.size());
  EXPECT_EQ(swingText.substr(swingText.size() - lastFrame.size()), lastFrame);
  std::size_t lines = 0;
  for (std::size_t at = swingText.find("\r\n"); at != std::string::npos;
       at = swingText.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 6 + 9 + 8 * 5u);  // header, skeleton copy, 8 frames of 3 nodes

  const RunResult still = RunRigport(dir, {"s", "still.smd", "still.txt"});
  EXPECT_EQ(still.exitStatus, 0) << still.out << still.err;
  EXPECT_EQ(dir.Read("still.txt"),
            header + CrLf({"2", "3", ""}) + skeleton +
                CrLf({"", "frame", "0 0 0 0 0 0 0", "1 0 0 4.25 0 0 0", "2 0 0 6.5 0.5 0 0"}));
  EXPECT_EQ(dir.Read("cache.dat"), skeleton);
}

TEST(AnimationEndToEnd, WithoutNodesEachFrameIsAnEmptyLineAndFrame) {
  // A positive fix switch has no node 0 to act on: no "fixed" lines.
  const Scene scene(CrLf({"nodes", "end", "time 0", "time 1", "end"}), "1\r\n1\r\n");
  const RunResult run = scene.Run();
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(scene.Output(),
            CrLf(Concat(
                {{"action", "name", "0", "3", "0", ""}, kSkeleton2, {"", "frame", "", "frame"}})));
}

// Changes the working directory for the export called in-process.
TEST(AnimationEndToEnd, WithoutFramesTheTextEndsWithTheSkeletonCopy) {
  // No SMD animation has 0 frames, but a container can: export one directly.
  const std::string skeletonText = CrLf(kSkeleton2);
  TextFile skeleton = TextFileView("cache.dat", skeletonText);
  PoseTable animation;
  animation.nodeCount = 2;
  std::string text;
  {
    // The inner block destroys out before text is compared, so whatever the writer does at its end
    // is already in the text.
    OutputFile out(text, "out.txt");
    out.Create(0);
    ExportAnimationText(QuietContext(), animation, ScaleSettings{1.0f, 1.0f}, skeleton, out);
  }
  EXPECT_EQ(text, CrLf(Concat({{"action", "name", "0", "1", "2", ""}, kSkeleton2})));
}

// The second line of scale.txt is the switch, and it acts when its value is above zero: 1, 3 and
// 0.001 do, even without a line end, while 0, -1, a word and a missing line do not. Node 1 keeps
// its y of 7 in both outcomes, which shows that the fix is limited to node 0.
TEST(AnimationEndToEnd, FixSwitchZeroesNodeZerosYInEveryFrame) {
  const std::string smd = Smd(2, {{"0 1 5 2 0 0 0", "1 3 7 4 0 0 0"},
                                  {"0 1 -5 2 0 0 0", "1 3 7 4 0 0 0"},
                                  {"0 1 0.5 2 0 0 0", "1 3 7 4 0 0 0"}});
  const struct {
    const char* scale;
    bool fixes;
  } cases[] = {{"1\r\n1\r\n", true},  {"1\r\n3\r\n", true},   {"1\r\n0.001", true},
               {"1\r\n0\r\n", false}, {"1\r\n-1\r\n", false}, {"1\r\nyes\r\n", false},
               {"1\r\n", false}};
  for (const auto& c : cases) {
    const Scene scene(smd, c.scale);
    const RunResult run = scene.Run();
    ASSERT_EQ(run.exitStatus, 0) << c.scale;
    const std::vector<std::string> ys = c.fixes ? std::vector<std::string>{"0", "0", "0"}
                                                : std::vector<std::string>{"5", "-5", "0.5"};
    // One "fixed" goes to standard output per frame, even though the y values before the fix are
    // positive in two frames and negative in one.
    EXPECT_EQ(run.out, c.fixes ? CrLf({"fixed", "fixed", "fixed"}) : "") << c.scale;
    std::vector<std::string> frames;
    for (const std::string& y : ys) {
      frames.insert(frames.end(), {"", "frame", "0 1 " + y + " 2 0 0 0", "1 3 7 4 0 0 0"});
    }
    EXPECT_EQ(scene.Output(),
              CrLf(Concat({{"action", "name", "0", "4", "2", ""}, kSkeleton2, frames})))
        << c.scale;
  }
}

// Position and rotation hold the same three numbers, so a scale applied to the wrong half shows at
// once. With scale 2, 1.5 -2 0.25 becomes 3 -4 0.5 in the first half and stays as it was in the
// second.
TEST(AnimationEndToEnd, PositionScaleAppliesToPositionsOnly) {
  const struct {
    const char* scale;
    const char* line;
  } cases[] = {
      {"2\r\n0\r\n", "0 3 -4 0.5 1.5 -2 0.25"},
      {"0.5\r\n0\r\n", "0 0.75 -1 0.125 1.5 -2 0.25"},
      {"0\r\n0\r\n", "0 0 0 0 1.5 -2 0.25"},  // a negative zero product is written "0"
  };
  for (const auto& c : cases) {
    const Scene scene(Smd(1, {{"0 1.5 -2 0.25 1.5 -2 0.25"}}), c.scale, CrLf({"nodes", "0 a -1"}));
    ASSERT_EQ(scene.Run().exitStatus, 0);
    EXPECT_EQ(scene.Output(),
              CrLf({"action", "name", "0", "2", "1", "", "nodes", "0 a -1", "", "frame", c.line}))
        << c.scale;
  }
}

// A scale that cannot be read counts as 0 and does not stop the run: the positions collapse to 0,
// the rotations stay, the exit status is 0 and the warning on standard error is the one sign of
// it. In the first case the digits are fine but the lines end in LF; in the second the exponent
// form is refused.
TEST(AnimationEndToEnd, ScaleFileThatIsNoPlainNumberWarnsAndReadsAsZero) {
  const struct {
    const char* scale;
    const char* warning;
  } cases[] = {
      {"2\n1\n", "LF-only line ends"},
      {"1e3\r\n0\r\n", "\"1e3\" is not a plain decimal number"},
  };
  for (const auto& c : cases) {
    const Scene scene(Smd(1, {{"0 1.5 -2 0.25 1.5 -2 0.25"}}), c.scale, CrLf({"nodes", "0 a -1"}));
    const RunResult run = scene.Run();
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
    EXPECT_EQ(scene.Output(), CrLf({"action", "name", "0", "2", "1", "", "nodes", "0 a -1", "",
                                    "frame", "0 0 0 0 1.5 -2 0.25"}))
        << c.scale;
  }
}

// The copy is rebuilt from lines and is not a copy of the bytes. An empty cache gives one empty
// line, a last line without CR LF gets one, and a line of 300 characters is cut to 255.
TEST(AnimationEndToEnd, SkeletonCopyIsLineByLine) {
  const std::string smd = Smd(1, {{"0 1 2 3 4 5 6"}});
  const std::string frame = CrLf({"", "frame", "0 1 2 3 4 5 6"});
  const std::string head = CrLf({"action", "name", "0", "2", "1", ""});
  const struct {
    const char* name;
    std::string cache;
    std::string copy;
  } cases[] = {
      {"empty", "", CrLf({""})},
      {"three lines", CrLf({"nodes", "0 a -1", "end"}), CrLf({"nodes", "0 a -1", "end"})},
      {"last line without CR LF", "nodes\r\n0 a -1", CrLf({"nodes", "0 a -1"})},
      {"long line cut", CrLf({"nodes", "0 a -1", std::string(300, 'x')}),
       CrLf({"nodes", "0 a -1", std::string(255, 'x')})},
  };
  for (const auto& c : cases) {
    const Scene scene(smd, "1\r\n0\r\n", c.cache);
    EXPECT_EQ(scene.Run().exitStatus, 0) << c.name;
    EXPECT_EQ(scene.Output(), head + c.copy + frame) << c.name;
  }
}

TEST(AnimationEndToEnd, NodeCountOtherThanTheSkeletonsIsAWarningOnly) {
  const Scene scene(Smd(3, {{"0 1 1 1 0 0 0", "1 2 2 2 0 0 0", "2 3 3 3 0 0 0"}}));
  const RunResult run = scene.Run();
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cache.dat lists 2 nodes but the animation has 3"), std::string::npos)
      << run.err;
  EXPECT_EQ(scene.Output(),
            CrLf(Concat({{"action", "name", "0", "2", "3", ""},
                         kSkeleton2,
                         {"", "frame", "0 1 1 1 0 0 0", "1 2 2 2 0 0 0", "2 3 3 3 0 0 0"}})));
}

// By the time the missing cache.dat stops the run, out.txt has already been emptied for the text,
// so the file exists with no content. Compare the missing scale.txt below, which stops the run
// earlier.
TEST(AnimationEndToEnd, MissingCacheLeavesTheOutputEmpty) {
  Scene scene(Smd(2, {{"0 1 1 1 0 0 0", "1 2 2 2 0 0 0"}}));
  // Asserted, since the test would prove nothing if the file were still there.
  ASSERT_EQ(::unlink(scene.dir.PathOf("cache.dat").c_str()), 0);
  const RunResult run = scene.Run();
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_TRUE(IsStopLine(run.out, 2)) << run.out;
  EXPECT_NE(run.err.find("cache.dat"), std::string::npos) << run.err;
  ASSERT_TRUE(scene.dir.Exists("out.txt"));
  EXPECT_EQ(scene.Output(), "");
}

// The container is written to out.txt before scale.txt is read, and the text later replaces it
// under the same name. A stop between the two leaves the binary container in place.
TEST(AnimationEndToEnd, MissingScaleFileLeavesTheContainer) {
  Scene scene(Smd(2, {{"0 1 1 1 0 0 0", "1 2 2 2 0 0 0"}, {"0 3 3 3 0 0 0", "1 4 4 4 0 0 0"}}));
  ASSERT_EQ(::unlink(scene.dir.PathOf("scale.txt").c_str()), 0);
  const RunResult run = scene.Run();
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_TRUE(IsStopLine(run.out, 2)) << run.out;
  EXPECT_NE(run.err.find("scale.txt"), std::string::npos) << run.err;
  const std::string container = scene.Output();
  // 2 nodes by 2 frames are 4 entries of 24 bytes after the 17-byte header, 113 bytes in all.
  ASSERT_EQ(container.size(), 17u + 24 * 4);
  // The length is given because the count bytes include zeros, which would end the literal early.
  EXPECT_EQ(container.substr(0, 17), std::string("Velmorandicus\x02\0\x02\0", 17));
}

// The animation is read in full before out.txt is created, so a refused input leaves no file
// behind. Malformed text stops with 100 and a count past 65535 with 201.
TEST(AnimationEndToEnd, UnreadableAnimationsStopBeforeAnyOutput) {
  std::string tooManyNodes = "nodes\r\n";
  // One node line more than 65535. They all carry index 0, so it is the number of lines that
  // exceeds the limit, not an index.
  for (int n = 0; n < 65536; ++n) tooManyNodes += "0 a -1\r\n";
  tooManyNodes += "end\r\ntime 0\r\nend\r\n";
  // 256 frames of 256 poses: either count fits 16 bits, but their product, 65536, is one too many.
  std::vector<std::vector<std::string>> frames(256, std::vector<std::string>(256, "0 1 1 1 0 0 0"));
  // The hint is a part of the error text that tells the cases with the same number apart. In the
  // first case the file breaks off after its fifth line, and that is the line the message has to
  // name.
  const struct {
    const char* name;
    std::string smd;
    int number;
    const char* hint;
  } cases[] = {
      {"no closing end", CrLf({"nodes", "0 a -1", "end", "time 0", "0 1 1 1 0 0 0"}), 100,
       "anim.smd: line 5: "},
      {"LF only", "nodes\n0 a -1\nend\ntime 0\n0 1 1 1 0 0 0\nend\n", 100, "LF only"},
      {"indented time 0", CrLf({"nodes", "0 a -1", "end", " time 0", "0 1 1 1 0 0 0", "end"}), 100,
       "keyword lines must match exactly"},
      {"short frame block", Smd(2, {{"0 1 1 1 0 0 0"}}), 100, "fewer lines than the 2 nodes"},
      {"65536 node lines", tooManyNodes, 201, "65535"},
      {"256 x 256 poses", Smd(256, frames), 201, "65535"},
  };
  for (const auto& c : cases) {
    const Scene scene(c.smd);
    const RunResult run = scene.Run();
    EXPECT_EQ(run.exitStatus, 4) << c.name;
    EXPECT_TRUE(IsStopLine(run.out, c.number)) << c.name << ": " << run.out;
    // The number alone would not show that the stop came from the intended cause, so the
    // explanation is checked as well.
    EXPECT_NE(run.err.find(c.hint), std::string::npos) << c.name << ": " << run.err;
    EXPECT_FALSE(scene.dir.Exists("out.txt")) << c.name;
  }
}

}  // namespace
}  // namespace rigport::test
