// Large blocks: sizes kept, cleared blocks zero also when reused, and a block
// given back serves the next request of its size.
#include <gtest/gtest.h>

#include <cstring>

#include "base/Blocks.hpp"

namespace rigport {
namespace {

TEST(Blocks, ClearedBlocksAreZeroEvenWhenReused) {
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    char* dirty = static_cast<char*>(ObtainBlock(size));
    ASSERT_NE(dirty, nullptr);
    EXPECT_EQ(BlockSize(dirty), size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(dirty) % 64, 0u);
    std::memset(dirty, 0x5A, size);
    GiveBackBlock(dirty);
    const char* clean = static_cast<const char*>(ObtainClearedBlock(size));
    ASSERT_NE(clean, nullptr);
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < size; ++i) nonzero += clean[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    GiveBackBlock(const_cast<char*>(clean));
  }
  GiveBackBlock(nullptr);
}

TEST(Blocks, LargeBlockGivenBackIsReusedButNotForASmallRequest) {
  constexpr std::size_t kFile = (std::size_t{37} << 20) + 5;  // a size no other test keeps
  void* file = ObtainBlock(kFile);
  ASSERT_NE(file, nullptr);
  GiveBackBlock(file);
  // A table a quarter of its size must not take the file's block ...
  void* table = ObtainBlock(kFile / 4);
  ASSERT_NE(table, nullptr);
  // ... which the second pass over the file gets back.
  void* again = ObtainBlock(kFile);
  if (kBlocksAreMapped) {
    EXPECT_NE(table, file);
    EXPECT_EQ(again, file);
  }
  GiveBackBlock(table);
  GiveBackBlock(again);
}

}  // namespace
}  // namespace rigport
