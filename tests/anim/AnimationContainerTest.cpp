/*
 * Fills pose tables with known floats, encodes them and reads them back through files in a
 * temporary directory. The sizes and offsets checked here rest on one layout: 13 signature bytes,
 * two 16-bit counts with the low byte first, then 12 bytes of position per entry, then 12 bytes of
 * rotation per entry. FillTable supplies the values, Header the first 17 bytes, and
 * ReadErrorNumber turns a read that throws into a number the cases can compare. A change to the
 * layout has to be carried into the constants 17, 24 and 12 in these tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "anim/AnimationContainer.hpp"
#include "base/RunError.hpp"
#include "support/TestContext.hpp"
#include "support/TestSupport.hpp"

namespace rigport {
namespace {

// A table whose every float is distinct, so a swapped table or entry shows.
void FillTable(PoseTable& animation, std::uint16_t nodes, std::uint16_t frames) {
  animation.nodeCount = nodes;
  animation.frameCount = frames;
  // The product must fit 16 bits, or the cast wraps it. The largest table filled here is 300 x 2,
  // which is 600 entries.
  animation.entryCount = static_cast<std::uint16_t>(nodes * frames);
  // The call passes no count, so the counts are set before it.
  animation.Allocate(test::QuietContext().blocks);
  // Entry 0 gets 1, 2, 3 and entry 1 gets 9, 10, 11, with the same numbers negated as rotations.
  // Such small whole numbers are exact in a float, so the tests can compare with equality.
  for (std::size_t e = 0; e < animation.entryCount; ++e) {
    const float base = static_cast<float>(e) * 8;
    animation.positions[e] = {base + 1, base + 2, base + 3};
    animation.rotations[e] = {-(base + 1), -(base + 2), -(base + 3)};
  }
}

// The 13-letter signature and four count bytes make 17. A count of 300, which is 0x012C, goes out
// as 2C 01.
std::string Header(std::uint16_t nodes, std::uint16_t frames) {
  std::string bytes = "Velmorandicus";
  for (std::uint16_t v : {nodes, frames}) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>(v >> 8);
  }
  return bytes;
}

// Returns 0 when the read succeeds, otherwise the number of the RunError. An exception of another
// type is not caught and fails the calling test.
int ReadErrorNumber(const test::TempDir& dir, const std::string& bytes) {
  dir.Write("anim.bin", bytes);
  PoseTable animation;
  try {
    ReadAnimationContainer(test::QuietContext(), dir.PathOf("anim.bin"), animation);
  } catch (const RunError& error) {
    // The range check comes before any table is obtained.
    if (error.Number() == kErrorRange) {
      EXPECT_EQ(animation.positions, nullptr);
    }
    return error.Number();
  }
  return 0;
}

TEST(AnimationContainer, LayoutIsSignatureCountsLowByteFirstThenPositionsThenRotations) {
  const struct {
    std::uint16_t nodes, frames;
  } cases[] = {{0, 0}, {0, 5}, {2, 3}, {52, 1}, {300, 2}};
  for (const auto& c : cases) {
    PoseTable animation;
    FillTable(animation, c.nodes, c.frames);
    const std::string bytes = EncodeAnimationContainer(animation);
    const std::size_t entries = std::size_t{c.nodes} * c.frames;
    ASSERT_EQ(bytes.size(), 17 + 24 * entries) << c.nodes << " x " << c.frames;
    EXPECT_EQ(bytes.substr(0, 17), Header(c.nodes, c.frames));
    // Without entries the file ends after the header, and the copies below would run past it.
    if (entries == 0) continue;
    float first[3], last[3];
    // The tables start at the odd offset 17, so the floats are copied out instead of being read
    // through a cast pointer.
    std::memcpy(first, bytes.data() + 17, sizeof first);
    std::memcpy(last, bytes.data() + bytes.size() - 12, sizeof last);
    EXPECT_EQ(first[0], 1.0f);
    EXPECT_EQ(first[2], 3.0f);
    // For 2 x 3 the last entry is 5 with base 40, so the file ends with -41, -42, -43.
    EXPECT_EQ(last[0], -(static_cast<float>(entries - 1) * 8 + 1));
    EXPECT_EQ(last[2], -(static_cast<float>(entries - 1) * 8 + 3));
  }
  // The sizes given as examples: 2 nodes by 3 frames, and 52 nodes as bytes 52, 0.
  PoseTable sample;
  FillTable(sample, 2, 3);
  EXPECT_EQ(EncodeAnimationContainer(sample).size(), 161u);
  FillTable(sample, 52, 1);
  // The explicit length 2 keeps the zero byte, at which a plain literal would end.
  EXPECT_EQ(EncodeAnimationContainer(sample).substr(13, 2), std::string("\x34\0", 2));
}

TEST(AnimationContainer, WrittenFileReadsBackToTheSameTable) {
  test::TempDir dir;
  PoseTable written;
  FillTable(written, 3, 4);
  WriteAnimationContainer(test::QuietContext(), dir.PathOf("anim.bin"), written);
  EXPECT_EQ(dir.Read("anim.bin"), EncodeAnimationContainer(written));

  PoseTable read;
  ReadAnimationContainer(test::QuietContext(), dir.PathOf("anim.bin"), read);
  EXPECT_EQ(read.nodeCount, 3);
  EXPECT_EQ(read.frameCount, 4);
  ASSERT_EQ(read.entryCount, 12);
  EXPECT_EQ(std::memcmp(read.positions, written.positions, 12 * sizeof(Vector3)), 0);
  EXPECT_EQ(std::memcmp(read.rotations, written.rotations, 12 * sizeof(Vector3)), 0);

  PoseTable empty;
  // A bare header with 0 nodes and 7 frames is a complete file: the frame count is kept, while the
  // table pointer stays null.
  dir.Write("empty.bin", Header(0, 7));
  ReadAnimationContainer(test::QuietContext(), dir.PathOf("empty.bin"), empty);
  EXPECT_EQ(empty.frameCount, 7);
  EXPECT_EQ(empty.entryCount, 0);
  EXPECT_EQ(empty.positions, nullptr);
}

TEST(AnimationContainer, AnySignatureIsAccepted) {
  test::TempDir dir;
  PoseTable source;
  FillTable(source, 1, 2);
  std::string bytes = EncodeAnimationContainer(source);
  // The replacement is 13 bytes long like the signature, so the counts keep their offsets. It
  // starts with a zero byte, hence the explicit length.
  bytes.replace(0, 13, std::string("\0\xff garbage ..", 13));
  dir.Write("anim.bin", bytes);
  PoseTable read;
  ReadAnimationContainer(test::QuietContext(), dir.PathOf("anim.bin"), read);
  ASSERT_EQ(read.entryCount, 2);
  // Entry 1 has base 8, so its rotation z is -(8 + 3).
  EXPECT_EQ(read.rotations[1].z, -11.0f);
}

TEST(AnimationContainer, ReadBackErrors) {
  test::TempDir dir;
  PoseTable source;
  FillTable(source, 2, 2);
  const std::string whole = EncodeAnimationContainer(source);
  // The limit lies at 65535 entries: 255 x 257 is exactly that, 256 x 256 is one more. These files
  // hold nothing after the header, so the product that fits gets past the range check and fails on
  // the missing tables instead.
  const struct {
    const char* name;
    std::string bytes;
    int number;
  } cases[] = {
      {"255 x 257 entries fit", Header(255, 257), kErrorShortRead},  // fits, then runs short
      {"256 x 256 entries", Header(256, 256), kErrorRange},
      {"65535 x 65535 entries", Header(65535, 65535), kErrorRange},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadErrorNumber(dir, c.bytes), c.number) << c.name;
  }
  EXPECT_EQ(ReadErrorNumber(dir, whole), 0);
}

TEST(AnimationContainer, EveryPrefixIsAFailedReadNamingThePartCut) {
  test::TempDir dir;
  PoseTable source;
  FillTable(source, 2, 2);
  const std::string whole = EncodeAnimationContainer(source);
  ASSERT_EQ(whole.size(), 17u + 2 * 4 * 12);
  for (std::size_t size = 0; size < whole.size(); ++size) {
    // With 2 x 2 entries each table takes 48 bytes. Sizes 0 to 16 cut the header, 17 to 64 the
    // positions and 65 to 112 the rotations, so a cut exactly on a boundary names the part that
    // follows.
    const char* part = size < 17        ? "the container header"
                       : size < 17 + 48 ? "the positions"
                                        : "the rotations";
    dir.Write("anim.bin", whole.substr(0, size));
    PoseTable animation;
    try {
      ReadAnimationContainer(test::QuietContext(), dir.PathOf("anim.bin"), animation);
      ADD_FAILURE() << "read " << size << " bytes";
    } catch (const RunError& error) {
      EXPECT_EQ(error.Number(), kErrorShortRead) << size;
      EXPECT_NE(error.Detail().find(std::string(" bytes short of ") + part), std::string::npos)
          << size << ": " << error.Detail();
    }
  }
}

}  // namespace
}  // namespace rigport
