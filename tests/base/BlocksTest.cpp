// Large blocks: sizes kept, cleared blocks zero also when reused, and a block
// given back serves the next request it can hold.
#include <gtest/gtest.h>

#include <cstring>

#include "base/Blocks.hpp"

namespace rigport {
namespace {

TEST(Blocks, ClearedBlocksAreZeroEvenWhenReused) {
  BlockPool pool;
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    char* dirty = static_cast<char*>(pool.Obtain(size));
    ASSERT_NE(dirty, nullptr);
    EXPECT_EQ(pool.Size(dirty), size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(dirty) % 64, 0u);
    std::memset(dirty, 0x5A, size);
    pool.GiveBack(dirty);
    const char* clean = static_cast<const char*>(pool.ObtainCleared(size));
    ASSERT_NE(clean, nullptr);
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < size; ++i) nonzero += clean[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    pool.GiveBack(const_cast<char*>(clean));
  }
  pool.GiveBack(nullptr);
}

// Blocks go to the lowest place they fit: a block given back serves the next
// request it can hold, of any size, and a cleared block that spans used and
// fresh memory is zero all through.
TEST(Blocks, AGivenBackBlockServesTheNextRequestItHolds) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  BlockPool pool;
  char* file = static_cast<char*>(pool.Obtain(5 * kMiB + 7));
  char* table = static_cast<char*>(pool.Obtain(2 * kMiB));
  ASSERT_NE(file, nullptr);
  ASSERT_NE(table, nullptr);
  std::memset(file, 0x5A, 5 * kMiB + 7);
  pool.GiveBack(file);
  char* smaller = static_cast<char*>(pool.Obtain(3 * kMiB));
  char* second = static_cast<char*>(pool.ObtainCleared(2 * kMiB));
  char* wider = static_cast<char*>(pool.ObtainCleared(4 * kMiB));
  ASSERT_NE(smaller, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(wider, nullptr);
  if (kBlocksAreMapped) {
    EXPECT_EQ(smaller, file);
    EXPECT_EQ(second, file + 3 * kMiB);  // the rest of the file's place
    EXPECT_GT(wider, table);             // too wide for what is left
  }
  EXPECT_EQ(pool.Size(smaller), 3 * kMiB);
  for (const char* cleared : {second, wider}) {
    const std::size_t size = pool.Size(cleared);
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < size; ++i) nonzero += cleared[i] != 0;
    EXPECT_EQ(nonzero, 0u);
  }
  for (char* block : {table, smaller, second, wider}) pool.GiveBack(block);
}

}  // namespace
}  // namespace rigport
