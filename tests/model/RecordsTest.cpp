/*
 * Pins down the memory layout of the model records and the life of their tables. Record bytes are
 * compared with hand-built little-endian ones, because the container format depends on them. The
 * table tests set the counts, call Allocate on one shared pool, write through the tables to their
 * full length and then call Release. Counts therefore have to be set before Allocate, and they
 * outlive Release while the table pointers go back to null.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Blocks.hpp"
#include "model/Records.hpp"

namespace rigport {
namespace {

// The tables' pool, outliving every table of the tests.
BlockPool& Pool() {
  static BlockPool pool;
  return pool;
}

// Writes every byte of a table and checks the block really has that many, so
// a table sized by the count instead of count times element size is caught.
template <typename T>
void ExpectTableOf(T* table, std::size_t count, const char* what) {
  // A fatal assertion leaves only this helper, so the memset below is skipped on null while the
  // calling test goes on.
  ASSERT_NE(table, nullptr) << what;
  const std::size_t bytes = count * sizeof(T);
  // The pool may hand out a larger block than asked for, so only the lower bound is checked.
  EXPECT_GE(Pool().Size(table), bytes) << what;
  std::memset(table, 0xA5, bytes);
}

std::vector<std::uint8_t> LittleEndian(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  // Shifting the bit pattern gives the order without relying on the host: 1.0f is 0x3F800000 and
  // becomes 00 00 80 3F.
  return {std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16),
          std::uint8_t(bits >> 24)};
}

TEST(Records, PackedVertexAndTriangleBytes) {
  // 1 node byte and six floats make 25 bytes. With normal alignment three padding bytes would
  // follow the first one, and the comparison would fail from the second byte on.
  const VertexRecord vertex{7, {1.0f, -2.0f, 0.5f}, {0.25f, 3.0f, -1.0f}};
  std::uint8_t bytes[25];
  std::memcpy(bytes, &vertex, sizeof bytes);
  std::vector<std::uint8_t> expected = {7};
  for (float f : {1.0f, -2.0f, 0.5f, 0.25f, 3.0f, -1.0f}) {
    const auto le = LittleEndian(f);
    expected.insert(expected.end(), le.begin(), le.end());
  }
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 25), expected);

  const TriangleRecord triangle{
      255, {0x0102, 0xA0B0, 65535}, {{1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.0f}}};
  std::uint8_t tbytes[31];
  std::memcpy(tbytes, &triangle, sizeof tbytes);
  // Each corner index has its low byte first, so 0x0102 appears as 02 01. The whole record is 1 +
  // 3 * 2 + 6 * 4 = 31 bytes.
  expected = {255, 0x02, 0x01, 0xB0, 0xA0, 0xFF, 0xFF};
  for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) {
    const auto le = LittleEndian(f);
    expected.insert(expected.end(), le.begin(), le.end());
  }
  EXPECT_EQ(std::vector<std::uint8_t>(tbytes, tbytes + 31), expected);

  // Tables are arrays of the packed records, back to back.
  VertexRecord pair[2];
  // Padding at the end of a record would not show in the copied bytes above, only in the distance
  // between neighbours.
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(&pair[1]) - reinterpret_cast<std::uint8_t*>(&pair[0]),
            25);
  TriangleRecord triangles[2];
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(&triangles[1]) -
                reinterpret_cast<std::uint8_t*>(&triangles[0]),
            31);
}

TEST(Records, ModelAllocateSizesEveryTableAndZeroCountsGiveNull) {
  struct Case {
    std::uint16_t nodes, vertices, triangles;
  };
  // The cases zero one count while others stay set, so each table must follow its own count. The
  // largest needs 65535 * 31 = 2031585 bytes, far more than 16-bit arithmetic can hold.
  for (const Case c :
       {Case{3, 5, 2}, Case{0, 6, 2}, Case{4, 0, 0}, Case{0, 0, 0}, Case{1, 65535, 65535}}) {
    ModelRecord model;
    model.nodeCount = c.nodes;
    model.vertexCount = c.vertices;
    model.triangleCount = c.triangles;
    // The material count and list live in the record itself, not in a table; they are filled here
    // to show that Allocate and Release leave them alone.
    model.materialCount = 9;
    model.materialList[0] = 4;
    std::memcpy(model.materialList + 1, "a|b|", 4);
    model.Allocate(Pool());
    SCOPED_TRACE(testing::Message() << c.nodes << " nodes, " << c.vertices << " vertices, "
                                    << c.triangles << " triangles");
    if (c.nodes == 0) {
      EXPECT_EQ(model.parents, nullptr);
      EXPECT_EQ(model.rotations, nullptr);
      EXPECT_EQ(model.positions, nullptr);
    } else {
      ExpectTableOf(model.parents, c.nodes, "parents");
      ExpectTableOf(model.rotations, c.nodes, "rotations");
      ExpectTableOf(model.positions, c.nodes, "positions");
    }
    if (c.vertices == 0) {
      EXPECT_EQ(model.vertices, nullptr);
    } else {
      ExpectTableOf(model.vertices, c.vertices, "vertices");
    }
    if (c.triangles == 0) {
      EXPECT_EQ(model.triangles, nullptr);
    } else {
      ExpectTableOf(model.triangles, c.triangles, "triangles");
    }

    for (int round = 0; round < 2; ++round) {  // the second Release does nothing
      model.Release();
      EXPECT_EQ(model.parents, nullptr);
      EXPECT_EQ(model.vertices, nullptr);
      EXPECT_EQ(model.triangles, nullptr);
      EXPECT_EQ(model.rotations, nullptr);
      EXPECT_EQ(model.positions, nullptr);
      EXPECT_EQ(model.nodeCount, c.nodes);
      EXPECT_EQ(model.vertexCount, c.vertices);
      EXPECT_EQ(model.triangleCount, c.triangles);
      EXPECT_EQ(model.materialCount, 9);
      EXPECT_EQ(model.materialList[0], 4);
      EXPECT_EQ(std::memcmp(model.materialList + 1, "a|b|", 4), 0);
    }
  }
}

TEST(Records, ReleasedModelIsAllocatedAgainWithNewCounts) {
  ModelRecord model;
  model.nodeCount = 2;
  model.vertexCount = 3;
  model.Allocate(Pool());
  model.Release();
  // Release kept the old counts, so each one that changes is set again. Going from 2 nodes to 0
  // shows that no pointer of the first round survives.
  model.nodeCount = 0;
  model.vertexCount = 40;
  model.triangleCount = 7;
  model.Allocate(Pool());
  EXPECT_EQ(model.parents, nullptr);
  ExpectTableOf(model.vertices, 40, "vertices");
  ExpectTableOf(model.triangles, 7, "triangles");
  model.Release();
}

TEST(Records, PoseTableAllocateAndRelease) {
  for (const std::uint16_t entries : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{65535}}) {
    PoseTable pose;
    // 3 * 5 = 15 matches none of the entry counts, so the tables are seen to follow entryCount
    // alone: 0 entries give null despite the 15.
    pose.nodeCount = 3;
    pose.frameCount = 5;
    pose.entryCount = entries;
    pose.Allocate(Pool());
    if (entries == 0) {
      EXPECT_EQ(pose.rotations, nullptr);
      EXPECT_EQ(pose.positions, nullptr);
    } else {
      ExpectTableOf(pose.rotations, entries, "rotations");
      ExpectTableOf(pose.positions, entries, "positions");
      EXPECT_NE(pose.rotations, pose.positions);
    }
    pose.Release();
    pose.Release();
    EXPECT_EQ(pose.rotations, nullptr);
    EXPECT_EQ(pose.positions, nullptr);
    EXPECT_EQ(pose.nodeCount, 3);
    EXPECT_EQ(pose.frameCount, 5);
    EXPECT_EQ(pose.entryCount, entries);
  }
}

}  // namespace
}  // namespace rigport
