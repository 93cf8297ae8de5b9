/*
 * Builds two SMD texts in memory from one random engine per call. NodeList writes the node section
 * and opens the skeleton section, PoseBlock adds one frame to it, and the calling generator must
 * close it with an "end" line. Each value comes from the same engine, so adding or removing a draw
 * shifts the values that follow it.
 */
#include "SmdGenerator.hpp"

#include <array>
#include <bit>
#include <cstdio>
#include <random>
#include <set>

#include "text/Numbers.hpp"

namespace rigport::bench {
namespace {

class Text {
 public:
  // The line end is added here, so callers pass the bare line.
  void Line(const std::string& s) {
    data_ += s;
    data_ += "\r\n";
  }
  std::string& Data() { return data_; }

 private:
  std::string data_;
};

// A six-decimal number in [-limit, limit].
std::string Decimal(std::mt19937_64& random, double limit) {
  // The number is drawn as a whole count of millionths, so six decimals hold it exactly: limit 1
  // gives k in -1000000..1000000.
  const std::int64_t range = static_cast<std::int64_t>(limit * 1000000.0);
  const std::int64_t k = static_cast<std::int64_t>(random() % (2 * range + 1)) - range;
  char buffer[32];
  const std::int64_t whole = (k < 0 ? -k : k) / 1000000;
  const std::int64_t part = (k < 0 ? -k : k) % 1000000;
  // The sign is printed apart from the digits because the whole part may be 0: k = -5 gives whole
  // 0 and part 5, hence "-0.000005".
  std::snprintf(buffer, sizeof buffer, "%s%lld.%06lld", k < 0 ? "-" : "",
                static_cast<long long>(whole), static_cast<long long>(part));
  return buffer;
}

void NodeList(Text& text, std::mt19937_64& random) {
  text.Line("version 1");
  text.Line("nodes");
  for (int i = 0; i < kNodes; ++i) {
    // Each parent is drawn from the nodes already listed, so parents come before children and no
    // cycle can form; node 0 is the root with parent -1.
    const int parent = i == 0 ? -1 : static_cast<int>(random() % static_cast<unsigned>(i));
    text.Line(std::to_string(i) + " \"bone_" + std::to_string(i) + "\" " + std::to_string(parent));
  }
  text.Line("end");
  text.Line("skeleton");
}

void PoseBlock(Text& text, std::mt19937_64& random, int frame) {
  text.Line("time " + std::to_string(frame));
  for (int i = 0; i < kNodes; ++i) {
    text.Line(std::to_string(i) + " " + Decimal(random, 50) + " " + Decimal(random, 50) + " " +
              Decimal(random, 50) + " " + Decimal(random, 3.141592) + " " +
              Decimal(random, 3.141592) + " " + Decimal(random, 3.141592));
  }
}

}  // namespace

std::string GenerateReference(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  Text text;
  NodeList(text, random);
  PoseBlock(text, random, 0);
  text.Line("end");
  text.Line("triangles");
  // Corners are compared as the reader parses them, so distinctness is checked
  // on the parsed floats, not on the text.
  std::set<std::array<std::uint32_t, 6>> seen;
  int material = 0;
  int runLeft = 0;
  for (int t = 0; t < kTriangles; ++t) {
    if (runLeft == 0) {
      material = static_cast<int>(random() % kMaterials);
      // A run lasts 1 to 400 triangles. The next run may draw the same material again.
      runLeft = 1 + static_cast<int>(random() % 400);
    }
    --runLeft;
    text.Line("mat" + std::to_string(material));
    for (int j = 0; j < 3; ++j) {
      std::string numbers[6];
      for (;;) {
        std::array<std::uint32_t, 6> key;
        for (int k = 0; k < 6; ++k) {
          numbers[k] = Decimal(random, k < 3 ? 100 : 1);
          // Adding 0.0f turns -0.0 into 0.0, so values that compare equal also have equal bits in
          // the key.
          key[static_cast<std::size_t>(k)] =
              std::bit_cast<std::uint32_t>(ParseReal(numbers[k], 0.0f) + 0.0f);
        }
        // A repeated key makes insert report false, and all six numbers are drawn again. Bone and
        // uv are not part of the key.
        if (seen.insert(key).second) break;
      }
      text.Line(std::to_string(random() % kNodes) + " " + numbers[0] + " " + numbers[1] + " " +
                numbers[2] + " " + numbers[3] + " " + numbers[4] + " " + numbers[5] + " " +
                Decimal(random, 1) + " " + Decimal(random, 1));
    }
  }
  text.Line("end");
  // Data returns a reference, so the move hands over the buffer instead of copying the whole text;
  // the local object is not used afterwards.
  return std::move(text.Data());
}

std::string GenerateAnimation(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  Text text;
  NodeList(text, random);
  for (int frame = 0; frame < kFrames; ++frame) PoseBlock(text, random, frame);
  text.Line("end");
  return std::move(text.Data());
}

}  // namespace rigport::bench
