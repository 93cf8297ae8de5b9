// Writes a legal model whose 65535 corners are all distinct and all land in
// one slot, with one tag, of the corner hash that welding used up to
// ce36b70 (an unseeded multiply-xor hash):
//   GenerateCollidingSmd DIR      makes DIR/colliding_ref.smd
// The hash was h = a K1 ^ b K2 ^ c K3, then h ^ h>>29 ^ h>>47, with a, b, c
// the corner's float bits in pairs; the slot is the low 17 bits, the tag
// the top 16. Those 33 bits, F, are linear (over XOR) in each product, so
// F(a K1) ^ F(b K2) ^ F(c K3) = target is a meet in the middle: a table of
// F(a K1) over 2^23 integer (x, y) pairs, then a search over (z, nx) with
// c fixed for the value that completes each. About 2^26 lookups.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kK1 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kK2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kK3 = 0x165667B19E3779F9ull;
constexpr int kCorners = 65535;
constexpr int kNodes = 255;

std::uint64_t Bits(int integer) {
  return std::bit_cast<std::uint32_t>(static_cast<float>(integer));
}

std::uint64_t Word(int high, int low) {
  return (Bits(high) << 32) ^ Bits(low);
}

// The slot (17 bits for 65535 corners) and tag (16 bits) of the old hash.
std::uint64_t SlotAndTag(std::uint64_t h) {
  h ^= (h >> 29) ^ (h >> 47);
  return (h & 0x1FFFF) | ((h >> 48) << 17);
}

struct Corner {
  int x, y, z, nx, ny, nz;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: GenerateCollidingSmd DIR\n");
    return 2;
  }
  // Step 1: the table of F(a K1) for a = (x, y), x in 1..4096, y in 1..2048.
  constexpr int kXs = 4096;
  constexpr int kYs = 2048;
  constexpr std::uint64_t kSlots = std::uint64_t{1} << 24;
  std::vector<std::uint64_t> table(kSlots, 0);  // F << 23 | index, plus 1; 0 empty
  for (int i = 0; i < kXs * kYs; ++i) {
    const std::uint64_t f = SlotAndTag(Word(1 + i / kYs, 1 + i % kYs) * kK1);
    std::uint64_t slot = (f * 0x9E3779B97F4A7C15ull) >> 40;
    while (table[slot] != 0) slot = (slot + 1) & (kSlots - 1);
    table[slot] = ((f << 23) | static_cast<std::uint64_t>(i)) + 1;
  }
  // Step 2: for each (z, nx), with (ny, nz) = (1, 1), the a that completes
  // F = target.
  const std::uint64_t target = 0x12345;
  const std::uint64_t fc = SlotAndTag(Word(1, 1) * kK3);
  std::vector<Corner> corners;
  for (int z = 1; corners.size() < kCorners && z <= 1 << 20; ++z) {
    for (int nx = 1; corners.size() < kCorners && nx <= 64; ++nx) {
      const std::uint64_t want = target ^ fc ^ SlotAndTag(Word(z, nx) * kK2);
      std::uint64_t slot = (want * 0x9E3779B97F4A7C15ull) >> 40;
      for (; table[slot] != 0; slot = (slot + 1) & (kSlots - 1)) {
        const std::uint64_t held = table[slot] - 1;
        if ((held >> 23) != want) continue;
        const int i = static_cast<int>(held & ((1u << 23) - 1));
        corners.push_back({1 + i / kYs, 1 + i % kYs, z, nx, 1, 1});
        break;
      }
    }
  }
  if (corners.size() < kCorners) {
    std::fprintf(stderr, "found only %zu colliding corners\n", corners.size());
    return 1;
  }
  // Step 3: every corner checked against the old hash itself.
  for (const Corner& c : corners) {
    const std::uint64_t h =
        Word(c.x, c.y) * kK1 ^ Word(c.z, c.nx) * kK2 ^ Word(c.ny, c.nz) * kK3;
    if (SlotAndTag(h) != target) {
      std::fprintf(stderr, "a corner misses the slot\n");
      return 1;
    }
  }
  std::string text = "version 1\r\nnodes\r\n";
  for (int n = 0; n < kNodes; ++n) {
    text += std::to_string(n) + " \"bone" + std::to_string(n) + "\" " + std::to_string(n - 1) +
            "\r\n";
  }
  text += "end\r\nskeleton\r\ntime 0\r\n";
  for (int n = 0; n < kNodes; ++n) text += std::to_string(n) + " 1 2 3 0 0 0\r\n";
  text += "end\r\ntriangles\r\n";
  for (int k = 0; k < kCorners; ++k) {
    if (k % 3 == 0) text += "skin\r\n";
    const Corner& c = corners[k];
    text += std::to_string(k % kNodes) + " " + std::to_string(c.x) + " " + std::to_string(c.y) +
            " " + std::to_string(c.z) + " " + std::to_string(c.nx) + " " + std::to_string(c.ny) +
            " " + std::to_string(c.nz) + " 0 0\r\n";
  }
  text += "end\r\n";
  const std::string path = std::string(argv[1]) + "/colliding_ref.smd";
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
