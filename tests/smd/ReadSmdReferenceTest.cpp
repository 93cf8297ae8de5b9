/*
 * Feeds small SMD texts built in memory to ReadSmdReference and checks the parents, first pose,
 * triangles, welded vertices and material names that come out, or the number and detail of the
 * RunError it throws. Model, Triangle and Triangles assemble the lines; ReadText runs the reader,
 * and ReadError runs it on texts that have to fail. Several expected details quote line numbers
 * and counts of the built text, so a line added to such a text shifts them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/RunError.hpp"
#include "smd/ReadSmdReference.hpp"
#include "support/TestContext.hpp"
#include "support/TestSupport.hpp"
#include "text/Numbers.hpp"

namespace rigport::test {
namespace {

// Reads the model from text held in memory, both passes over the same bytes.
void ReadText(const std::string& text, ReferenceModel& out) {
  // Reading moves a TextFile forward, so each pass gets its own, starting at the first line. The
  // name given here turns up at the front of the error details, where the end-of-file test looks
  // for it.
  TextFile counting = TextFileFromBytes(QuietContext().blocks, "model.smd", text);
  TextFile filling = TextFileFromBytes(QuietContext().blocks, "model.smd", text);
  ReadSmdReference(QuietContext(), counting, filling, out);
}

// Returns the caught error by value so that the caller can check number and detail. If the reader
// succeeds, the test is marked as failed and an error with number 0 comes back, which also fails
// the callers' checks for 100 or 201.
RunError ReadError(const std::string& text) {
  ReferenceModel model;
  try {
    ReadText(text, model);
  } catch (const RunError& error) {
    return error;
  }
  ADD_FAILURE() << "no error for:\n" << text;
  return RunError(0, 0, "");
}

// Wraps the given lines in the three sections, each closed by its own "end", with "time 0" as the
// only pose. Empty vectors leave the keyword lines in place, so the result still has every
// section.
std::string Model(const std::vector<std::string>& nodes, const std::vector<std::string>& pose,
                  const std::vector<std::string>& triangles) {
  std::vector<std::string> lines = {"version 1", "nodes"};
  lines.insert(lines.end(), nodes.begin(), nodes.end());
  lines.insert(lines.end(), {"end", "skeleton", "time 0"});
  lines.insert(lines.end(), pose.begin(), pose.end());
  lines.insert(lines.end(), {"end", "triangles"});
  lines.insert(lines.end(), triangles.begin(), triangles.end());
  lines.push_back("end");
  return CrLf(lines);
}

// One triangle with three distinct corners on node 0, and the given material line.
std::vector<std::string> Triangle(const std::string& material, int offset) {
  // The offset becomes x, and the corners take y = 0, 1 and 2. All have the normal (0, 0, 1), so x
  // and y alone keep the corners apart.
  const std::string o = std::to_string(offset);
  return {material, "0 " + o + " 0 0 0 0 1 0 0", "0 " + o + " 1 0 0 0 1 0 0",
          "0 " + o + " 2 0 0 0 1 0 0"};
}

// Gives each material its own offset, so no two triangles share a corner. Triangles({"a", "b"})
// yields eight lines, the first triangle at x = 0 and the second at x = 1.
std::vector<std::string> Triangles(const std::vector<std::string>& materials) {
  std::vector<std::string> lines;
  int offset = 0;
  for (const std::string& m : materials) {
    auto t = Triangle(m, offset++);
    lines.insert(lines.end(), t.begin(), t.end());
  }
  return lines;
}

const std::vector<std::string> kOneNode = {"0 \"root\" -1"};
const std::vector<std::string> kOnePose = {"0 0 0 0 0 0 0"};

// Two triangles form a unit square and share the corners (1, 0, 0) and (0, 1, 0). Six corners
// minus these two repeats leave four welded vertices, while model.vertices keeps all six.
TEST(ReadSmdReference, WorkedExampleWeldsCornersAndListsMaterials) {
  ReferenceModel m;
  ReadText(Model({"0 \"root\" -1", "1 \"arm\" 0"}, {"0 1.5 -2 3 0.1 0.2 0.3", "1 4 5 6 7 8 9"},
                 {"skin", "0 0 0 0 0 0 1 0 0", "0 1 0 0 0 0 1 1 0", "1 0 1 0 0 0 1 0 1", "skin",
                  "0 1 0 0 0 0 1 1 0", "0 1 1 0 0 0 1 1 1", "0 0 1 0 0 0 1 0.5 1"}),
           m);
  EXPECT_EQ(m.model.nodeCount, 2);
  EXPECT_EQ(m.model.triangleCount, 2);
  EXPECT_EQ(m.model.vertexCount, 6);
  EXPECT_EQ(m.model.materialCount, 1);
  EXPECT_EQ(m.welded.vertexCount, 4);
  // Parent -1 is stored as 255, which is why a file may not name 255 as a parent itself.
  EXPECT_EQ(m.model.parents[0], 255);
  EXPECT_EQ(m.model.parents[1], 0);
  EXPECT_EQ(m.skeleton.entryCount, 2);
  EXPECT_EQ(m.skeleton.positions[0].x, 1.5f);
  EXPECT_EQ(m.skeleton.positions[0].y, -2.0f);
  // The expected value goes through ParseReal as well, so the check holds however that function
  // rounds 0.3.
  EXPECT_EQ(m.skeleton.rotations[0].z, ParseReal("0.3", 0.0f));
  EXPECT_EQ(m.skeleton.rotations[1].z, 9.0f);
  ASSERT_EQ(m.materialNames, std::vector<std::string>{"skin"});
  const TriangleRecord t0 = m.model.triangles[0];
  const TriangleRecord t1 = m.model.triangles[1];
  EXPECT_EQ(t0.material, 0);
  // 255 stands for the material of the triangle before; the second "skin" adds no name to the
  // list.
  EXPECT_EQ(t1.material, 255);
  EXPECT_EQ(std::vector<int>({t0.corners[0], t0.corners[1], t0.corners[2]}),
            std::vector<int>({0, 1, 2}));
  // Triangle corners are indices into the welded vertices. Only (1, 1, 0) is new here and gets
  // index 3; the other two reuse 1 and 2.
  EXPECT_EQ(std::vector<int>({t1.corners[0], t1.corners[1], t1.corners[2]}),
            std::vector<int>({1, 3, 2}));
  EXPECT_EQ(t1.uv[2].u, 0.5f);
  EXPECT_EQ(t1.uv[2].v, 1.0f);
  EXPECT_EQ(m.welded.vertices[2].bone, 1);  // the first corner at (0, 1, 0) was on node 1
  const VertexRecord v3 = m.welded.vertices[3];
  EXPECT_EQ(v3.position.x, 1.0f);
  EXPECT_EQ(v3.position.y, 1.0f);
}

// A name is compared with that of the triangle directly before and gives 255 when equal, otherwise
// its index by first appearance. Outer blanks are dropped first, but case and inner spaces count:
// "  skin.bmp" equals "skin.bmp", while "a b" and "a  b" differ.
TEST(ReadSmdReference, MaterialIsSameOnlyWhenThePreviousTriangleHasTheSameName) {
  struct Case {
    std::vector<std::string> names;
    std::vector<int> materials;
    std::vector<std::string> list;
  };
  const Case cases[] = {
      // A name that comes back after another gets its index again: 255 would mean
      // the material of the triangle before.
      {{"stone", "stone", "wood", "stone"}, {0, 255, 1, 0}, {"stone", "wood"}},
      {{"A", "A", "B", "A"}, {0, 255, 1, 0}, {"A", "B"}},
      {{"", "  ", "x"}, {0, 255, 1}, {"", "x"}},  // blank lines are the empty name
      {{"  skin.bmp", "skin.bmp", "Skin.bmp"}, {0, 255, 1}, {"skin.bmp", "Skin.bmp"}},
      {{"a b", "a  b"}, {0, 1}, {"a b", "a  b"}},
  };
  for (const Case& c : cases) {
    ReferenceModel m;
    ReadText(Model(kOneNode, kOnePose, Triangles(c.names)), m);
    std::vector<int> materials;
    for (std::size_t t = 0; t < c.names.size(); ++t) {
      materials.push_back(m.model.triangles[t].material);
    }
    EXPECT_EQ(materials, c.materials) << c.names[0];
    EXPECT_EQ(m.materialNames, c.list);
    EXPECT_EQ(m.model.materialCount, c.list.size());
  }
}

// Position and normal decide whether corners weld, by value and not by their text. The first three
// corners all read as (0, 1, 2) with normal (0, 0, 1) and become vertex 0, although their nodes
// are 3, 7 and 3. In the second triangle the normal with z = -1 opens vertex 2, and the third
// corner returns to vertex 1.
TEST(ReadSmdReference, WeldingComparesNumbersNotBonesOrTextureCoordinates) {
  ReferenceModel m;
  ReadText(Model(kOneNode, kOnePose,
                 {"mat", "3 0.0 1 2 0 0 1 0.25 0.5", "7 -0.0 1 2 0 0 1 0.75 1",
                  "3 0 1 2.000000 -0 0.0 1.0 9 9", "mat", "3 1 1 2 0 0 1 0 0", "3 1 1 2 0 0 -1 0 0",
                  "3 1 1 2 0 0 1 5 5"}),
           m);
  ASSERT_EQ(m.welded.vertexCount, 3);
  const VertexRecord first = m.welded.vertices[0];
  EXPECT_EQ(first.bone, 3);
  // 0.0f and -0.0f compare equal, so only the sign bit shows which corner's value was kept.
  EXPECT_FALSE(std::signbit(first.position.x));  // the value of the first corner stays
  const TriangleRecord t0 = m.model.triangles[0];
  const TriangleRecord t1 = m.model.triangles[1];
  EXPECT_EQ(t0.corners[0], 0);
  EXPECT_EQ(t0.corners[1], 0);
  EXPECT_EQ(t0.corners[2], 0);
  EXPECT_EQ(t0.uv[1].u, 0.75f);  // u, v stay with the triangle
  EXPECT_EQ(t1.corners[0], 1);
  EXPECT_EQ(t1.corners[1], 2);
  EXPECT_EQ(t1.corners[2], 1);
}

TEST(ReadSmdReference, WeldingManyCornersKeepsFirstAppearanceOrder) {
  // Corners on a 20 x 20 grid, visited twice in a scrambled order.
  std::vector<std::string> lines;
  std::vector<int> order;
  // 7919 shares no factor with 400, so every 400 steps visit each grid point once, and 1200 steps
  // visit each three times. The order starts 0, 319, 238.
  for (int i = 0; i < 1200; ++i) order.push_back((i * 7919) % 400);
  for (std::size_t i = 0; i < order.size(); i += 3) {
    lines.push_back("m");
    for (int j = 0; j < 3; ++j) {
      const int k = order[i + j];
      // Point k lies at x = k % 20 + 0.5 and y = k / 20, so 319 becomes (19.5, 15).
      lines.push_back("0 " + std::to_string(k % 20) + ".5 " + std::to_string(k / 20) +
                      " 0 0 0 1 0 0");
    }
  }
  ReferenceModel m;
  ReadText(Model(kOneNode, kOnePose, lines), m);
  // Works out the expected numbering independently of the reader: a point gets the next free index
  // when it first appears, and later visits look that index up.
  std::vector<int> firstSeen;
  std::vector<int> indexOf(400, -1);
  for (int k : order) {
    if (indexOf[k] < 0) {
      indexOf[k] = static_cast<int>(firstSeen.size());
      firstSeen.push_back(k);
    }
  }
  // Asserted, because the last loop indexes the welded vertices up to this count.
  ASSERT_EQ(m.welded.vertexCount, firstSeen.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const TriangleRecord t = m.model.triangles[i / 3];
    ASSERT_EQ(t.corners[i % 3], indexOf[order[i]]) << i;
  }
  for (std::size_t v = 0; v < firstSeen.size(); ++v) {
    const VertexRecord r = m.welded.vertices[v];
    // Halves and small whole numbers are exact in a float, so plain equality is enough.
    EXPECT_EQ(r.position.x, static_cast<float>(firstSeen[v] % 20) + 0.5f);
    EXPECT_EQ(r.position.y, static_cast<float>(firstSeen[v] / 20));
  }
}

TEST(ReadSmdReference, LineFieldsFollowTheFieldRules) {
  ReferenceModel m;
  ReadText(Model({"0 \"\" 5", "1 \"two words\"  3 ", "2 \"b\" x", "3 \"c\" -1", "4 \"d\"$FE"},
                 {"0 1\t2 3 4 5 6 7", "  1   1  2 3 4 5 6  ", "2 1e-005 1.5e3 1,5", "3", ""},
                 {"m", "0\t1 2 3 0 0 1 0 0", "  2   1 2 3 4 5 6 7 8 extra", "x 1 2 3 4 5 6 7"}),
           m);
  const std::vector<int> parents(m.model.parents, m.model.parents + 5);
  // With an empty name the two quotes form one gap, so the 5 becomes the second field and the
  // third, the parent, is missing and reads 0. "x" is no number and reads 0 too, -1 is stored as
  // 255, and $FE is read as hexadecimal 254.
  EXPECT_EQ(parents, std::vector<int>({0, 3, 0, 255, 254}));
  // A tab joins two numbers into one field that reads 0; later fields move up.
  EXPECT_EQ(m.skeleton.positions[0].x, 0.0f);
  EXPECT_EQ(m.skeleton.positions[0].y, 3.0f);
  EXPECT_EQ(m.skeleton.rotations[0].z, 7.0f);
  EXPECT_EQ(m.skeleton.positions[1].x, 1.0f);
  EXPECT_EQ(m.skeleton.rotations[1].z, 6.0f);
  EXPECT_EQ(m.skeleton.positions[2].x, 0.0f);  // exponents are not numbers
  EXPECT_EQ(m.skeleton.positions[2].y, 0.0f);
  // "1,5" reads as 1.5: a comma is taken as the decimal point.
  EXPECT_EQ(m.skeleton.positions[2].z, 1.5f);
  // This pose line holds only its index, and missing fields read 0.
  EXPECT_EQ(m.skeleton.positions[3].x, 0.0f);
  const VertexRecord c0 = m.model.vertices[0];
  const VertexRecord c1 = m.model.vertices[1];
  const VertexRecord c2 = m.model.vertices[2];
  // "0\t1" is a single field and no integer, so the node is 0 and x comes from the next field, 2.
  EXPECT_EQ(c0.bone, 0);
  EXPECT_EQ(c0.position.x, 2.0f);
  EXPECT_EQ(c1.bone, 2);
  EXPECT_EQ(c1.normal.z, 6.0f);
  // The ninth field is the last one used; "extra" after it is ignored.
  EXPECT_EQ(m.model.triangles[0].uv[1].v, 8.0f);
  EXPECT_EQ(c2.bone, 0);  // not an integer
}

// Near misses such as "nodes " or "Time 0" are passed over until the exact keyword comes.
TEST(ReadSmdReference, KeywordLinesMustMatchExactly) {
  const std::string text =
      CrLf({"Nodes", "nodes ", "\tnodes", "nodes", "0 \"a\" -1", "end", "time 0 ", "time  0",
            "Time 0", "time 0", "0 1 2 3 4 5 6", " triangles", "triangles", "end "});
  // "end " does not close the section: the file ends inside it.
  const RunError error = ReadError(text);
  EXPECT_EQ(error.Number(), 100);
  EXPECT_NE(error.Detail().find("end of file before \"end\" closed the triangles section"),
            std::string::npos)
      << error.Detail();
  EXPECT_NE(error.Detail().find("line 14 reads \"end \", but keyword lines must match exactly"),
            std::string::npos)
      << error.Detail();

  ReferenceModel m;
  // The same text with a real "end" added is accepted, which shows that the near misses alone do
  // no harm.
  ReadText(text + CrLf({"end"}), m);
  EXPECT_EQ(m.model.nodeCount, 1);
  EXPECT_EQ(m.skeleton.positions[0].x, 1.0f);
  EXPECT_EQ(m.model.triangleCount, 0);  // "end " is the section's one line
}

// The triangle count is the number of section lines divided by four and rounded down, so nine
// lines give two triangles.
TEST(ReadSmdReference, SectionSizesAndEmptySections) {
  {
    ReferenceModel m;  // 9 lines: two triangles, the ninth line is not read
    auto lines = Triangles({"a", "b"});
    lines.push_back("not read");
    ReadText(Model(kOneNode, kOnePose, lines), m);
    EXPECT_EQ(m.model.triangleCount, 2);
    EXPECT_EQ(m.model.vertexCount, 6);
  }
  {
    ReferenceModel m;  // no nodes, no triangles: "time 0" is still needed
    ReadText(Model({}, {}, {}), m);
    EXPECT_EQ(m.model.nodeCount, 0);
    EXPECT_EQ(m.model.triangleCount, 0);
    EXPECT_EQ(m.welded.vertexCount, 0);
    // Empty sections leave null pointers, so the counts have to be checked before these arrays are
    // used.
    EXPECT_EQ(m.model.parents, nullptr);
    EXPECT_EQ(m.model.triangles, nullptr);
    EXPECT_TRUE(m.materialNames.empty());
  }
  // The search for "time 0" runs on to the end of the file, so its absence is an error even when
  // there are no nodes.
  EXPECT_EQ(ReadError(CrLf({"nodes", "end", "triangles", "end"})).Number(), 100);
}

TEST(ReadSmdReference, EndOfFileStopsWithAReasonAndAHint) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", "model.smd: line 0: end of file before a line \"nodes\""},
      {"version 1\nnodes\n0 \"a\" -1\nend\n",
       "its lines end in LF only, and rigport reads lines ended by CR or CR LF (rigkit fix IN "
       "OUT makes a copy rigport reads)"},
      {CrLf({"nodes", "0 \"a\" -1"}),
       "line 2: end of file before \"end\" closed the nodes section"},
      {CrLf({"nodes", "0 \"a\" -1", "end", "  time 0", "0 0 0 0 0 0 0", "triangles", "end"}),
       "end of file before a line \"time 0\"; line 4 reads \"  time 0\", but keyword lines must "
       "match exactly"},
      {CrLf({"nodes", "end", "time 0", "Triangles", "end"}),
       "end of file before a line \"triangles\"; line 4 reads \"Triangles\""},
      {CrLf({"nodes", "0 \"a\" -1", "end", "triangles", "end", "time 0"}),
       "line 6: end of file where a pose line of \"time 0\" should be"},
  };
  for (const Case& c : cases) {
    const RunError error = ReadError(c.text);
    EXPECT_EQ(error.Number(), 100) << c.text;
    EXPECT_NE(error.Detail().find(c.expected), std::string::npos)
        << error.Detail() << "\nexpected: " << c.expected;
  }
}

// Limits apply to nodes, triangles, materials, parents and vertex nodes. 21845 triangles have
// 65535 corners, the same number as the node limit, and one more triangle would exceed it.
TEST(ReadSmdReference, ValuesBeyondTheDataModelAreRefused) {
  struct Case {
    std::string text;
    std::string expected;
  };
  std::vector<std::string> manyNodes(65536, "0 \"n\" -1");
  std::vector<std::string> manyNames;
  // 256 different names are one too many: index 255 already means the material of the triangle
  // before, which leaves 0 to 254.
  for (int i = 0; i < 256; ++i) manyNames.push_back(std::to_string(i) + "m");
  const Case cases[] = {
      {Model(manyNodes, {}, {}), "65536 node lines; at most 65535 fit"},
      {Model(kOneNode, kOnePose, std::vector<std::string>(21846 * 4, "0 0 0 0 0 0 1 0 0")),
       "21846 triangles; at most 21845 fit"},
      {Model(kOneNode, kOnePose, Triangles(manyNames)), "more than 255 different materials"},
      {Model({"0 \"a\" 255"}, kOnePose, {}), "parent 255 is outside -1..254"},
      {Model({"0 \"a\" -2"}, kOnePose, {}), "parent -2 is outside -1..254"},
      {Model(kOneNode, kOnePose, {"m", "256 0 0 0 0 0 1 0 0", "0", "0"}),
       "vertex node 256 is outside 0..255"},
      {Model(kOneNode, kOnePose, {"m", "-1 0 0 0 0 0 1 0 0", "0", "0"}),
       "vertex node -1 is outside 0..255"},
  };
  for (const Case& c : cases) {
    const RunError error = ReadError(c.text);
    EXPECT_EQ(error.Number(), 201);
    EXPECT_NE(error.Detail().find(c.expected), std::string::npos) << error.Detail();
  }
  // The largest legal counts are accepted.
  ReferenceModel m;
  // Dropping one name leaves 255, so the last triangle gets index 254. Parent 254 passes although
  // the model has a single node, since only the range is checked.
  manyNames.pop_back();
  ReadText(Model({"0 \"a\" 254"}, kOnePose, Triangles(manyNames)), m);
  EXPECT_EQ(m.model.materialCount, 255);
  EXPECT_EQ(m.model.triangles[254].material, 254);
}

}  // namespace
}  // namespace rigport::test
