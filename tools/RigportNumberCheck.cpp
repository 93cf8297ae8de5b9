// Compares rigkit import's NearestRigportNumber with its reference
// (NearestRigportNumberReference) on float bit patterns FIRST..LAST, every
// STEP-th, NaNs and infinities passed over: the same float and the same text,
// and rigport's parser reading the text back as that float. The reference
// takes microseconds a number, so all 2^32 patterns take hours:
//
//   rigport_number_check FIRST LAST [STEP [THREADS]]   (STEP 1, THREADS 4)
//   rigport_number_check 0x2b8cbccc 0x58635fa9         every float import writes
//                                                      (1e-12 up to 1e15)
//   rigport_number_check 0 0xffffffff 17               every 17th of all
#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/import/RigportNumberText.hpp"
#include "text/Numbers.hpp"

namespace {

// Sweeps a range of float bit patterns with several threads and counts where the two conversions
// disagree. main turns the range into a count of indices, the threads claim chunks of them from a
// shared atomic, and Check handles one pattern at a time, passing failures to Report. The totals
// are shared atomics that main reads after joining the threads. The exit status is 0 without
// mismatches, 1 with some and 2 for refused arguments.
std::atomic<std::uint64_t> checked{0};
// Finite inputs whose fast result is a different float; this is reported but is not a failure.
std::atomic<std::uint64_t> moved{0};
std::atomic<std::uint64_t> mismatches{0};
std::mutex reportLock;

void Report(std::uint32_t bits, const char* what, const rigport::RigportNumber& fast,
            const rigport::RigportNumber& reference) {
  // fetch_add returns the count before this one, so 20 mismatches are printed and later ones are
  // only counted, without taking the lock.
  if (mismatches.fetch_add(1) >= 20) return;
  const std::lock_guard<std::mutex> lock(reportLock);
  std::printf("MISMATCH 0x%08" PRIx32 " (%.9g) %s: fast 0x%08" PRIx32
              " \"%s\", reference 0x%08" PRIx32 " \"%s\"\n",
              bits, static_cast<double>(std::bit_cast<float>(bits)), what,
              std::bit_cast<std::uint32_t>(fast.value), fast.text.c_str(),
              std::bit_cast<std::uint32_t>(reference.value), reference.text.c_str());
}

void Check(std::uint32_t bits) {
  const float value = std::bit_cast<float>(bits);
  if (!std::isfinite(value)) return;
  const rigport::RigportNumber fast = rigport::NearestRigportNumber(value);
  const rigport::RigportNumber reference = rigport::NearestRigportNumberReference(value);
  const auto fastBits = std::bit_cast<std::uint32_t>(fast.value);
  // Bits are compared so that 0 and -0 count as different. Reading back is tried only when both
  // results agree, so one pattern adds at most one mismatch.
  if (fastBits != std::bit_cast<std::uint32_t>(reference.value) || fast.text != reference.text) {
    Report(bits, "differ", fast, reference);
  } else if (std::bit_cast<std::uint32_t>(rigport::ParseReal(fast.text, 0.0f)) != fastBits) {
    Report(bits, "not read back", fast, reference);
  }
  // Relaxed order is enough: nothing else depends on these counters while the threads run.
  if (fastBits != bits) moved.fetch_add(1, std::memory_order_relaxed);
  checked.fetch_add(1, std::memory_order_relaxed);
}

// Base 0 lets the prefix choose: 0x for hexadecimal, a leading 0 for octal ("010" is 8), otherwise
// decimal.
std::uint64_t Number(const char* text) {
  return std::strtoull(text, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: rigport_number_check FIRST LAST [STEP [THREADS]]\n");
    return 2;
  }
  const std::uint64_t first = Number(argv[1]);
  const std::uint64_t last = Number(argv[2]);
  const std::uint64_t step = argc > 3 ? Number(argv[3]) : 1;
  const unsigned threads = argc > 4 ? static_cast<unsigned>(Number(argv[4])) : 4;
  // These checks must come before the count: a zero step would divide by zero, and first above
  // last would wrap around.
  if (last > 0xffffffffu || first > last || step == 0 || threads == 0) {
    std::fprintf(stderr, "rigport_number_check: FIRST <= LAST < 2^32, STEP and THREADS > 0\n");
    return 2;
  }
  // Counts both ends: 0 to 10 with step 4 gives 10 / 4 + 1 = 3 patterns, namely 0, 4 and 8.
  const std::uint64_t total = (last - first) / step + 1;
  constexpr std::uint64_t kChunk = 1 << 16;
  std::atomic<std::uint64_t> next{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (;;) {
        // Each fetch_add hands out a separate range, so no index is checked twice; a start at or
        // past total ends the thread.
        const std::uint64_t begin = next.fetch_add(kChunk);
        if (begin >= total) return;
        // Shortens the last chunk: with total 65537 the second one is just index 65536.
        const std::uint64_t end = std::min(total, begin + kChunk);
        for (std::uint64_t i = begin; i < end; ++i)
          Check(static_cast<std::uint32_t>(first + i * step));
      }
    });
  }
  // The threads use main's locals by reference, so they must finish before the totals are read and
  // main returns.
  for (std::thread& thread : pool) thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%" PRIu64 " finite floats from 0x%08" PRIx64 " to 0x%08" PRIx64 " every %" PRIu64
              ": %" PRIu64 " mismatches, %" PRIu64
              " moved to another float; %.0f s on %u threads\n",
              checked.load(), first, last, step, mismatches.load(), moved.load(), seconds, threads);
  return mismatches.load() == 0 ? 0 : 1;
}
