// Mode r and o runs of the built program, checked byte for byte.
#include <gtest/gtest.h>

#include "support/TestSupport.hpp"

namespace rigport::test {
namespace {

// The model of the export's worked example: two nodes, three vertices, one triangle.
const std::string kExampleSmd =
    CrLf({"version 1", "nodes", "0 \"root\" -1", "1 \"arm\" 0", "end", "skeleton", "time 0",
          "0 0 2 36.5 0 0 1.5", "1 10 0 -4.25 0.25 0 0", "end", "triangles", "skin",
          "0 1 2 3 0 0 1 0 0", "1 -1 0.5 0 0 1 0 1 0", "1 0 0 0 1 0 0 0.5 1", "end"});

// The result for scale 2 with the fix on: z 36.5 becomes 73 and the arm's 10 becomes 20, while
// rotations stay as they are. The root's y would be 4 but the fix makes it 0. Node names are
// replaced by "name".
const std::string kExampleCache = CrLf(
    {"nodes", "0 name -1", "1 name 0", "", "frame", "0 0 0 73 0 0 1.5", "1 20 0 -8.5 0.25 0 0"});

// Each vertex takes three lines: scaled position, a 1, and its node with 1.0. The fix does not
// reach vertices, so y 2 becomes 4. A face lists material, corner count, indices, normals and then
// texture coordinates.
const std::string kExampleMesh =
    CrLf({"verts", "3",     "2 4 6",  "1",     "0  1.0", "-2 1 0", "1",    "1  1.0",
          "0 0 0", "1",     "1  1.0", "face",  "skin",   "3",      "0",    "1",
          "2",     "0 0 1", "0 1 0",  "1 0 0", "0 0",    "1 0",    "0.5 1"});

// A one-node model whose node and vertex positions show the scale.
std::string ScaleModel() {
  return CrLf({"nodes", "0 \"root\" -1", "end", "time 0", "0 36.5 1 -2 0.5 0 0", "end", "triangles",
               "m", "0 1.5 -2 0 0 0 1 0 0", "0 0 0 0 0 0 1 1 0", "0 -0.25 0 0 0 0 1 1 1", "end"});
}

TEST(ModelRun, WorkedExampleByteForByte) {
  TempDir dir;
  dir.Write("model.smd", kExampleSmd);
  // The first line is the scale factor; a second line above zero turns on the fix of node 0.
  dir.Write("scale.txt", "2\r\n1\r\n");
  const RunResult run = RunRigport(dir, {"r", "model.smd", "model.txt"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "fixed\r\n");
  EXPECT_EQ(dir.Read("cache.dat"), kExampleCache);
  EXPECT_EQ(dir.Read("model.txt"), kExampleMesh);
  EXPECT_EQ(dir.Read("model.smd"), kExampleSmd);
  // The exact listing also shows that no extra file stays behind in the directory.
  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"cache.dat", "model.smd", "model.txt", "scale.txt"}));
}

TEST(ModelRun, ModeOLeavesTheContainerAndTouchesNothingElse) {
  TempDir dir;
  dir.Write("model.smd", kExampleSmd);
  dir.Write("cache.dat", "kept");
  // There is no scale.txt in this directory, so the run also shows that mode o does without it.
  // The fourth argument has no effect.
  const RunResult run = RunRigport(dir, {"o", "model.smd", "model.bin", "ignored"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const std::string bin = dir.Read("model.bin");
  // 275 is the 19-byte header without a node count plus the 256-byte list, so this container has
  // 381 bytes.
  EXPECT_EQ(bin.size(), 275u + 25 * 3 + 31 * 1);
  EXPECT_EQ(bin.substr(0, 13), "Velmorandicus");
  EXPECT_EQ(bin.substr(bin.size() - 256, 6), std::string("\x05skin|", 6));
  EXPECT_EQ(dir.Read("cache.dat"), "kept");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"cache.dat", "model.bin", "model.smd"}));
}

// Each face is written with the material line its triangle had, also when a
// name comes back after another.
TEST(ModelRun, MaterialLinesFollowEveryChangeOfMaterial) {
  TempDir dir;
  std::vector<std::string> lines = {"nodes",  "0 \"root\" -1", "end",
                                    "time 0", "0 0 0 0 0 0 0", "triangles"};
  // The sequence has a direct repeat and two returns to an earlier name, so both a lost repeat and
  // a stale name would change the result.
  for (const char* m : {"stone", "stone", "wood", "stone", "wood"}) {
    lines.insert(lines.end(), {m, "0 0 0 0 0 0 1 0 0", "0 1 0 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0"});
  }
  lines.push_back("end");
  dir.Write("model.smd", CrLf(lines));
  dir.Write("scale.txt", "1\r\n");
  const RunResult run = RunRigport(dir, {"r", "model.smd", "model.txt"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string mesh = dir.Read("model.txt");
  std::vector<std::string> materials;
  for (std::size_t at = mesh.find("face\r\n"); at != std::string::npos;
       at = mesh.find("face\r\n", at + 1)) {
    const std::size_t start = at + 6;
    materials.push_back(mesh.substr(start, mesh.find("\r\n", start) - start));
  }
  EXPECT_EQ(materials, (std::vector<std::string>{"stone", "stone", "wood", "stone", "wood"}));
}

TEST(ModelRun, ScaleFileVariants) {
  struct Case {
    std::string scale;
    std::string poseLine;    // node 0 in cache.dat
    std::string vertexLine;  // vertex 0 in the mesh text
    // Whether the run prints "fixed".
    bool fixed;
    // Whether stderr mentions scale.txt.
    bool warns;
  };
  // A first line that is blank, has an exponent or ends in LF only counts as 0 with a warning,
  // whereas a written 0 gives the same positions silently. A comma works as decimal point. The
  // second line is judged on its own: 0.001 is enough for the fix, 0 and -1 leave it off, and
  // "abc" leaves it off with a warning. In the 2.54 row the factor is a float but the product is
  // not rounded to one, hence 92.7099986076355. Negative zero, as from -2 * 0, must print as 0.
  const Case cases[] = {
      {"2", "0 73 2 -4 0.5 0 0", "3 -4 0", false, false},
      {"", "0 0 0 0 0.5 0 0", "0 0 0", false, true},  // scale 0: every position 0
      {" \r\n1\r\n", "0 0 0 0 0.5 0 0", "0 0 0", true, true},
      {"2.54\r\n", "0 92.7099986076355 2.53999996185303 -5.07999992370605 0.5 0 0",
       "3.80999994277954 -5.07999992370605 0", false, false},
      {"1e3\r\n", "0 0 0 0 0.5 0 0", "0 0 0", false, true},
      {"2,5\r\n", "0 91.25 2.5 -5 0.5 0 0", "3.75 -5 0", false, false},
      {"2\n1\n", "0 0 0 0 0.5 0 0", "0 0 0", false, true},
      {"1\r\n0.001\r\n", "0 36.5 0 -2 0.5 0 0", "1.5 -2 0", true, false},
      {"1\r\n0\r\n", "0 36.5 1 -2 0.5 0 0", "1.5 -2 0", false, false},
      {"1\r\n-1\r\n", "0 36.5 1 -2 0.5 0 0", "1.5 -2 0", false, false},
      {"1\r\nabc\r\n", "0 36.5 1 -2 0.5 0 0", "1.5 -2 0", false, true},
      {"-1\r\n", "0 -36.5 -1 2 0.5 0 0", "-1.5 2 0", false, false},
      {"0\r\n", "0 0 0 0 0.5 0 0", "0 0 0", false, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("model.smd", ScaleModel());
    dir.Write("scale.txt", c.scale);
    const RunResult run = RunRigport(dir, {"r", "model.smd", "model.txt"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, c.fixed ? "fixed\r\n" : "") << c.scale;
    const std::string cache = dir.Read("cache.dat");
    // The model has one node, so its pose is the last line. Searching back from size - 3 skips the
    // final line end and finds the one before it.
    EXPECT_EQ(cache.substr(cache.rfind("\r\n", cache.size() - 3) + 2), c.poseLine + "\r\n")
        << c.scale;
    const std::string mesh = dir.Read("model.txt");
    // Vertex 0 starts at offset 10, after "verts" and "3" with their line ends, 7 + 3 characters.
    EXPECT_EQ(mesh.substr(10, c.vertexLine.size() + 2), c.vertexLine + "\r\n") << c.scale;
    EXPECT_EQ(run.err.find("scale.txt") != std::string::npos, c.warns) << c.scale << run.err;
  }
}

TEST(ModelRun, EmptySectionsWriteTheBareFrames) {
  TempDir dir;
  dir.Write("model.smd", CrLf({"nodes", "end", "time 0", "triangles", "end"}));
  dir.Write("scale.txt", "1\r\n1\r\n");
  const RunResult run = RunRigport(dir, {"r", "model.smd", "model.txt"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "");  // nothing to fix without a node 0
  // The blank line between the two sections stays even when both are empty.
  EXPECT_EQ(dir.Read("cache.dat"), CrLf({"nodes", "", "frame"}));
  EXPECT_EQ(dir.Read("model.txt"), CrLf({"verts", "0"}));
}

TEST(ModelRun, MissingScaleFileLeavesTheContainer) {
  TempDir dir;
  dir.Write("model.smd", kExampleSmd);
  dir.Write("cache.dat", "from an earlier run");
  // Mode r first writes the container to the output path and later replaces it with the mesh text.
  // The scale file is needed in between, so this stop leaves the container there and an older
  // cache.dat unchanged.
  const RunResult run = RunRigport(dir, {"r", "model.smd", "model.txt"});
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_TRUE(IsStopLine(run.out, 2)) << run.out;
  EXPECT_NE(run.err.find("cannot open \"scale.txt\""), std::string::npos) << run.err;
  const std::string container = dir.Read("model.txt");
  // 277 includes the node count that mode r adds, and the last term is 25 bytes for each of the
  // two nodes: 433 in all.
  EXPECT_EQ(container.size(), 277u + 25 * 3 + 31 * 1 + 25 * 2);
  EXPECT_EQ(container.substr(0, 13), "Velmorandicus");
  EXPECT_EQ(dir.Read("cache.dat"), "from an earlier run");
}

TEST(ModelRun, BrokenInputStopsBeforeAnyOutput) {
  struct Case {
    std::string smd;
    int number;
    std::string err;
  };
  const Case cases[] = {
      {kExampleSmd.substr(0, kExampleSmd.size() - 5), 100, "closed the triangles section"},
      {"nodes\nend\ntime 0\ntriangles\nend\n", 100, "LF only"},
      {CrLf({"nodes", "0 \"a\" 300", "end", "time 0", "0", "triangles", "end"}), 201,
       "line 2: parent 300"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("model.smd", c.smd);
    dir.Write("scale.txt", "1\r\n");
    dir.Write("cache.dat", "kept");
    const RunResult run = RunRigport(dir, {"r", "model.smd", "model.txt"});
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_TRUE(IsStopLine(run.out, c.number)) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("model.smd"), std::string::npos) << run.err;
    // The container itself goes to model.txt, so its absence shows that the whole input is read
    // before the first write.
    EXPECT_FALSE(dir.Exists("model.txt"));
    EXPECT_EQ(dir.Read("cache.dat"), "kept");
  }
}

TEST(ModelRun, LossesForcedByTheDataModelAreWarned) {
  TempDir dir;
  // 20 long material names overflow the 255-character list; tiny factors make long lines.
  const std::string tiny = "0." + std::string(44, '0') + "1";  // the smallest float
  std::vector<std::string> lines = {"nodes",
                                    "0 \"root\" -1",
                                    "end",
                                    "time 0",
                                    "0 " + tiny + " " + tiny + " " + tiny + " 0 0 0",
                                    "triangles"};
  for (int i = 0; i < 20; ++i) {
    lines.insert(lines.end(), {std::string(20, static_cast<char>('a' + i)), "0 0 0 0 0 0 1 0 0",
                               "0 1 0 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0"});
  }
  lines.push_back("end");
  dir.Write("model.smd", CrLf(lines));
  // The pose line gets three products of the smallest float with itself, about 2e-90 each. They
  // are not rounded to float, where they would become 0, so each prints some 90 zeros and the line
  // passes 255 characters. Vertex coordinates are only 0 or 1, so their lines stay short and
  // exactly one line is cut.
  dir.Write("scale.txt", tiny + "\r\n");
  const RunResult run = RunRigport(dir, {"r", "model.smd", "model.txt"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // A name takes 21 characters with its bar: 12 names fill 252, the 13th keeps 3 and the last 7
  // are left out, so 1 + 7 = 8.
  EXPECT_NE(run.err.find("8 of 20 material names are cut or left out"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("1 output lines were longer than 255 characters"), std::string::npos)
      << run.err;
  const std::string cache = dir.Read("cache.dat");
  // Skips "frame" and its line end, 7 characters, to reach the start of the pose line.
  const std::size_t pose = cache.find("frame\r\n") + 7;
  // The limit of 255 applies to the text of the line; the two characters of the line end come on
  // top.
  EXPECT_EQ(cache.size() - pose, 255u + 2);  // node 0's pose line, cut
  const std::string mesh = dir.Read("model.txt");
  // The 13th name is cut inside; later triangles get empty material lines.
  EXPECT_NE(mesh.find("face\r\n" + std::string(3, 'm') + "\r\n"), std::string::npos);
  // A triangle whose name was left out still gets its material line, only empty, so the corner
  // count stays on the line a reader expects.
  EXPECT_NE(mesh.find("face\r\n\r\n3\r\n"), std::string::npos);
}

TEST(ModelRun, EmptyMaterialNameIsWarned) {
  TempDir dir;
  dir.Write("model.smd",
            CrLf({"nodes", "0 \"root\" -1", "end", "time 0", "0 0 0 0 0 0 0", "triangles", "  ",
                  "0 0 0 0 0 0 1 0 0", "0 1 0 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0", "wood",
                  "0 0 0 0 0 0 1 0 0", "0 1 0 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0", "end"}));
  dir.Write("scale.txt", "1\r\n");
  const RunResult run = RunRigport(dir, {"r", "model.smd", "model.txt"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The line of two blanks counts as an empty name. It is only warned about, although it moves
  // later materials by one field in the mesh text.
  EXPECT_NE(run.err.find("material 0 has an empty name"), std::string::npos) << run.err;
  // The list "|wood|" has one field: the first triangle reads "wood", the second nothing.
  const std::string mesh = dir.Read("model.txt");
  EXPECT_NE(mesh.find("face\r\nwood\r\n3\r\n"), std::string::npos);
  EXPECT_NE(mesh.find("face\r\n\r\n3\r\n"), std::string::npos);
}

}  // namespace
}  // namespace rigport::test
