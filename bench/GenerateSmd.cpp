// Writes the benchmark inputs: GenerateSmd DIR [SEED] makes DIR/big_ref.smd
// and DIR/big_anim.smd.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "SmdGenerator.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: GenerateSmd DIR [SEED]\n");
    return 2;
  }
  const std::string dir = argv[1];
  // A missing SEED means 1, and text that is not a number makes strtoull return 0, which is used
  // as the seed.
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  // Both texts are complete in memory before either file is opened. The animation takes seed + 1,
  // so its node list differs from the model's.
  const std::pair<std::string, std::string> files[] = {
      {dir + "/big_ref.smd", rigport::bench::GenerateReference(seed)},
      {dir + "/big_anim.smd", rigport::bench::GenerateAnimation(seed + 1)}};
  for (const auto& [path, data] : files) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // A failed open or write shows up only here.
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
