#include "base/Context.hpp"

#include <unistd.h>

#include <chrono>

namespace rigport {

std::uint64_t DrawHashSeed() {
  std::uint64_t seed = 0;
  if (::getentropy(&seed, sizeof seed) != 0) {
    // No entropy from the system: the clock and the stack's place still differ per draw.
    seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           reinterpret_cast<std::uintptr_t>(&seed);
  }
  return seed;
}

}  // namespace rigport
