/*
 * Checks the binary model container byte by byte: what EncodeModelContainer lays down with and
 * without node data, how BuildMaterialList fills its fixed-size list, and what ReadModelContainer
 * restores or refuses. Models start as SMD text, pass through ReadText and are encoded in memory;
 * the bytes are then compared with ones built by Bytes, or written to a temporary directory for
 * the reader. The order is signature, counts, vertices, triangles, node data, material list, so a
 * new size for one part shifts the offsets and totals spelled out in several tests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/RunError.hpp"
#include "model/ModelContainer.hpp"
#include "smd/ReadSmdReference.hpp"
#include "support/TestContext.hpp"
#include "support/TestSupport.hpp"

namespace rigport::test {
namespace {

// The worked two-node, two-triangle model with the single material "skin".
const std::string kWorkedModel = CrLf({"version 1",
                                       "nodes",
                                       "0 \"root\" -1",
                                       "1 \"arm\" 0",
                                       "end",
                                       "skeleton",
                                       "time 0",
                                       "0 0 2 36.5 0 0 1.5",
                                       "1 10 0 -4.25 0.25 0 0",
                                       "end",
                                       "triangles",
                                       "skin",
                                       "0 0 0 0 0 0 1 0 0",
                                       "0 1 0 0 0 0 1 1 0",
                                       "1 0 1 0 0 0 1 0 1",
                                       "skin",
                                       "0 1 0 0 0 0 1 1 0",
                                       "0 1 1 0 0 0 1 1 1",
                                       "0 0 1 0 0 0 1 0.5 1",
                                       "end"});

// ReadSmdReference takes two files, so the same text is opened twice; both must hold identical
// bytes.
void ReadText(const std::string& text, ReferenceModel& out) {
  TextFile counting = TextFileFromBytes(QuietContext().blocks, "model.smd", text);
  TextFile filling = TextFileFromBytes(QuietContext().blocks, "model.smd", text);
  ReadSmdReference(QuietContext(), counting, filling, out);
}

// Little-endian byte builders for the expected container bytes.
struct Bytes {
  std::string s;
  Bytes& U8(int v) {
    s += static_cast<char>(v);
    return *this;
  }
  // Low byte first on any host: 300 gives 300 & 0xFF = 44, then 300 >> 8 = 1.
  Bytes& U16(int v) { return U8(v & 0xFF).U8(v >> 8); }
  Bytes& F32(float f) {
    char b[4];
    // Copies the float as the host stores it, so the result is little-endian only on a
    // little-endian host.
    std::memcpy(b, &f, 4);
    s.append(b, 4);
    return *this;
  }
  Bytes& Vec(float x, float y, float z) { return F32(x).F32(y).F32(z); }
  Bytes& Text(std::string_view t) {
    s += t;
    return *this;
  }
};

TEST(ModelContainer, WorkedModelInModeOHasEveryByteInPlace) {
  ReferenceModel m;
  ReadText(kWorkedModel, m);
  Bytes expected;
  expected.Text("Velmorandicus").U16(4).U16(2).U16(1);
  expected.U8(0).Vec(0, 0, 0).Vec(0, 0, 1);
  expected.U8(0).Vec(1, 0, 0).Vec(0, 0, 1);
  expected.U8(1).Vec(0, 1, 0).Vec(0, 0, 1);
  // Six corners give only four vertices. The last corner of the second triangle names node 0 but
  // has the position and normal of vertex 2, so it shares that vertex, which keeps node 1 from the
  // corner read first.
  expected.U8(0).Vec(1, 1, 0).Vec(0, 0, 1);
  expected.U8(0).U16(0).U16(1).U16(2).F32(0).F32(0).F32(1).F32(0).F32(0).F32(1);
  // Material 255 means "same as the triangle before". Texture coordinates belong to the corner,
  // not the vertex: vertex 2 has 0 1 in the first triangle and 0.5 1 here.
  expected.U8(255).U16(1).U16(3).U16(2).F32(1).F32(0).F32(1).F32(1).F32(0.5f).F32(1);
  expected.U8(5).Text("skin|").Text(std::string(250, '\0'));
  const std::string bytes = EncodeModelContainer(QuietContext(), m, false);
  // 19 bytes of signature and counts, 4 * 25 of vertices, 2 * 31 of triangles and 256 of material
  // list.
  EXPECT_EQ(bytes.size(), 437u);
  EXPECT_EQ(bytes, expected.s);

  // Mode r adds the node count after the counts and the node data before the list.
  Bytes nodes;
  // Parent -1 is stored as 255. The text gives position and rotation node by node, but the
  // container holds all positions first and then all rotations.
  nodes.U8(255).U8(0).Vec(0, 2, 36.5f).Vec(10, 0, -4.25f).Vec(0, 0, 1.5f).Vec(0.25f, 0, 0);
  const std::string withNodes = EncodeModelContainer(QuietContext(), m, true);
  ASSERT_EQ(withNodes.size(), 489u);
  EXPECT_EQ(withNodes.substr(0, 19), expected.s.substr(0, 19));
  // The explicit length 2 keeps the zero byte, at which a plain literal would end.
  EXPECT_EQ(withNodes.substr(19, 2), std::string("\x02\x00", 2));
  EXPECT_EQ(withNodes.substr(21, 162), expected.s.substr(19, 162));
  // The node data starts at 21 + 100 + 62 = 183 and takes 2 parent bytes plus 2 * 12 for positions
  // and 2 * 12 for rotations.
  EXPECT_EQ(withNodes.substr(183, 50), nodes.s);
  EXPECT_EQ(withNodes.substr(233), expected.s.substr(181));
}

TEST(ModelContainer, EmptyModelAndCountsLowByteFirst) {
  ReferenceModel empty;
  ReadText(CrLf({"nodes", "end", "time 0", "triangles", "end"}), empty);
  const std::string bytes = EncodeModelContainer(QuietContext(), empty, true);
  // Four zero counts of two bytes each, then a list whose length byte and filler are zero as well.
  EXPECT_EQ(bytes, "Velmorandicus" + std::string(8 + 256, '\0'));

  // 100 triangles with 300 distinct corners: V = 300 is stored as 44, 1.
  std::vector<std::string> lines = {"nodes",  "0 \"a\" -1",    "end",
                                    "time 0", "0 0 0 0 0 0 0", "triangles"};
  for (int i = 0; i < 300; ++i) {
    if (i % 3 == 0) lines.push_back("m");
    // The x coordinate differs for each corner, so no two of them are welded into one vertex.
    lines.push_back("0 " + std::to_string(i) + " 0 0 0 0 1 0 0");
  }
  lines.push_back("end");
  ReferenceModel m;
  ReadText(CrLf(lines), m);
  const std::string big = EncodeModelContainer(QuietContext(), m, true);
  EXPECT_EQ(static_cast<unsigned char>(big[13]), 44);
  EXPECT_EQ(static_cast<unsigned char>(big[14]), 1);
  // 277 is the 21-byte header plus the 256-byte list; the last 25 is the one node, 1 parent byte
  // and six floats.
  EXPECT_EQ(big.size(), 277u + 25 * 300 + 31 * 100 + 25);
}

TEST(ModelContainer, MaterialListKeepsExactlyTheFirst255Characters) {
  std::uint8_t list[kMaterialListSize];
  // Starts at a value no case expects, so a count that is never written shows up.
  std::size_t cut = 99;
  // 20 names of 15 characters, 16 with the bar: 15 fill 240, the 16th fits without its bar,
  // and the last 4 are left out.
  std::vector<std::string> names;
  std::string joined;
  for (int i = 0; i < 20; ++i) {
    names.push_back(std::string(13, static_cast<char>('a' + i)) + std::to_string(i % 10) + "x");
    joined += names.back() + "|";
  }
  BuildMaterialList(names, list, &cut);
  EXPECT_EQ(list[0], 255);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(list) + 1, 255), joined.substr(0, 255));
  // Only names that lose characters count as cut; the 16th lost just its bar and is not among the
  // 4.
  EXPECT_EQ(cut, 4u);

  // A name that fits exactly loses only its bar.
  BuildMaterialList({std::string(254, 'n'), "late"}, list, &cut);
  EXPECT_EQ(list[0], 255);
  EXPECT_EQ(list[255], '|');
  EXPECT_EQ(cut, 1u);
  BuildMaterialList({std::string(255, 'n')}, list, &cut);
  EXPECT_EQ(list[255], 'n');
  EXPECT_EQ(cut, 0u);
}

TEST(ModelContainer, ReadBackRestoresTheModelAndAcceptsAnySignature) {
  TempDir dir;
  ReferenceModel m;
  ReadText(kWorkedModel, m);
  std::string bytes = EncodeModelContainer(QuietContext(), m, true);
  // The replacement is also 13 bytes long, so the counts behind it stay at their offsets.
  bytes.replace(0, 13, "not-a-sig-13b");
  dir.Write("model.bin", bytes);
  ModelRecord back;
  ReadModelContainer(QuietContext(), dir.PathOf("model.bin"), back);
  EXPECT_EQ(back.vertexCount, 4);
  EXPECT_EQ(back.triangleCount, 2);
  EXPECT_EQ(back.materialCount, 1);
  EXPECT_EQ(back.nodeCount, 2);
  EXPECT_EQ(std::memcmp(back.vertices, m.welded.vertices, 4 * sizeof(VertexRecord)), 0);
  EXPECT_EQ(std::memcmp(back.triangles, m.model.triangles, 2 * sizeof(TriangleRecord)), 0);
  EXPECT_EQ(back.parents[0], 255);
  EXPECT_EQ(back.positions[0].z, 36.5f);  // positions come first in the file
  EXPECT_EQ(back.rotations[0].z, 1.5f);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.materialList) + 1, back.materialList[0]),
            "skin|");
}

TEST(ModelContainer, EveryPrefixIsAFailedReadNamingThePartCut) {
  TempDir dir;
  ReferenceModel m;
  ReadText(kWorkedModel, m);
  const std::string bytes = EncodeModelContainer(QuietContext(), m, true);
  // The parts in file order, with their sizes for the worked model: 4 welded
  // vertices, 2 triangles, 2 nodes.
  const struct {
    const char* name;
    std::size_t size;
  } parts[] = {{"the container header", 13 + 8}, {"the vertices", 4 * 25},
               {"the triangles", 2 * 31},        {"the parents", 2},
               {"the node positions", 2 * 12},   {"the node rotations", 2 * 12},
               {"the material list", 256}};
  std::size_t total = 0;
  for (const auto& part : parts) total += part.size;
  ASSERT_EQ(bytes.size(), total);
  std::size_t partStart = 0;
  std::size_t part = 0;
  // A size equal to the end of a part already counts as a cut in the next one: 20 bytes fall short
  // in the header, 21 in the vertices. The size stays below the total, so the part index cannot
  // run past the table.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    while (size >= partStart + parts[part].size) partStart += parts[part++].size;
    dir.Write("model.bin", bytes.substr(0, size));
    ModelRecord back;
    try {
      ReadModelContainer(QuietContext(), dir.PathOf("model.bin"), back);
      ADD_FAILURE() << "read " << size << " bytes";
    } catch (const RunError& error) {
      EXPECT_EQ(error.Number(), kErrorShortRead) << size;
      const std::string expected = " bytes short of " + std::string(parts[part].name);
      EXPECT_NE(error.Detail().find(expected), std::string::npos) << size << ": " << error.Detail();
    }
  }
  dir.Write("model.bin", bytes);
  ModelRecord back;
  EXPECT_NO_THROW(ReadModelContainer(QuietContext(), dir.PathOf("model.bin"), back));
  // A mode-o container read as mode r runs short too.
  dir.Write("model.bin", EncodeModelContainer(QuietContext(), m, false));
  // The reader finds its node count at offset 19, where this container has the first two bytes of
  // vertex 0, both zero. It then needs 21 + 100 + 62 + 256 = 439 bytes and has 437.
  EXPECT_THROW(ReadModelContainer(QuietContext(), dir.PathOf("model.bin"), back), RunError);
}

}  // namespace
}  // namespace rigport::test
