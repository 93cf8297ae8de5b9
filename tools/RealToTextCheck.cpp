// Compares RealToText with RealToTextReference on every finite 4-byte float,
// on seeded random products of two floats, and on chosen edge classes, using
// all cores. It takes minutes: run it by hand, or as the CTest case
// RealToTextExhaustive (label exhaustive) of a build configured with
// -DRIGPORT_EXHAUSTIVE=ON.
//
//   realtotext_check floats
//   realtotext_check products COUNT SEED
//   realtotext_check edges
//   realtotext_check all COUNT SEED
#include <atomic>
#include <bit>
#include <cfloat>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "text/RealToText.hpp"
#include "text/RealToTextReference.hpp"

namespace {

using rigport::kNumberTextCapacity;

std::atomic<std::uint64_t> checked{0};
std::atomic<std::uint64_t> mismatches{0};
std::mutex reportLock;

void Compare(long double value, const char* what) {
  char fast[kNumberTextCapacity];
  char reference[kNumberTextCapacity];
  const std::size_t a = rigport::RealToText(value, fast);
  const std::size_t b = rigport::RealToTextReference(value, reference);
  if (a != b || std::memcmp(fast, reference, a) != 0) {
    if (mismatches.fetch_add(1) < 20) {
      std::lock_guard<std::mutex> lock(reportLock);
      std::printf("MISMATCH %s %La: fast \"%.*s\" reference \"%.*s\"\n", what, value,
                  static_cast<int>(a), fast, static_cast<int>(b), reference);
    }
  }
}

unsigned Threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// Runs work(begin, end, thread) over [0, total) in chunks taken by all threads.
template <typename Work>
void Parallel(std::uint64_t total, Work work) {
  constexpr std::uint64_t kChunk = 1 << 20;
  std::atomic<std::uint64_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < Threads(); ++t) {
    threads.emplace_back([&, t] {
      for (;;) {
        const std::uint64_t begin = next.fetch_add(kChunk);
        if (begin >= total) return;
        const std::uint64_t end = std::min(total, begin + kChunk);
        work(begin, end, t);
        checked.fetch_add(end - begin);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

float FloatOf(std::uint32_t bits) {
  return std::bit_cast<float>(bits);
}

void CheckAllFloats() {
  Parallel(std::uint64_t{1} << 32, [](std::uint64_t begin, std::uint64_t end, unsigned) {
    for (std::uint64_t i = begin; i < end; ++i) {
      const float f = FloatOf(static_cast<std::uint32_t>(i));
      if (std::isfinite(f)) Compare(f, "float");
    }
  });
}

// A six-decimal value as the readers produce it: k / 10^6, |k| below 10^4 to
// 10^10 (values up to 0.01 to 10000), rounded to float.
float SixDecimal(std::mt19937_64& random) {
  static const std::uint64_t kLimits[] = {10000ull, 1000000ull, 100000000ull, 10000000000ull};
  const std::uint64_t limit = kLimits[random() % std::size(kLimits)];
  const long double k = static_cast<long double>(random() % limit);
  return static_cast<float>((random() & 1 ? -k : k) / 1000000.0L);
}

float RandomFiniteFloat(std::mt19937_64& random) {
  for (;;) {
    const float f = FloatOf(static_cast<std::uint32_t>(random()));
    if (std::isfinite(f)) return f;
  }
}

const float kFactors[] = {1.0f,    2.54f,    0.0254f, 0.01f, 100.0f, 39.3701f,
                          0.3048f, 1000.0f,  0.001f,  2.0f,  0.5f,   10.0f,
                          0.1f,    3.28084f, 0.0f,    -1.0f, 1.5f,   0.000001f};

void CheckProducts(std::uint64_t count, std::uint64_t seed) {
  Parallel(count, [seed](std::uint64_t begin, std::uint64_t end, unsigned) {
    std::mt19937_64 random(seed ^ (begin * 0x9E3779B97F4A7C15ull));
    for (std::uint64_t i = begin; i < end; ++i) {
      float a;
      float b;
      switch (i % 3) {
        case 0:  // any two floats
          a = RandomFiniteFloat(random);
          b = RandomFiniteFloat(random);
          break;
        case 1:  // a coordinate times a typical unit factor
          a = SixDecimal(random);
          b = kFactors[random() % std::size(kFactors)];
          break;
        default:  // a coordinate times a factor of up to four decimals
          a = SixDecimal(random);
          b = static_cast<float>(static_cast<long double>(random() % 1000000) / 10000.0L);
          break;
      }
      Compare(static_cast<long double>(a) * static_cast<long double>(b), "product");
    }
  });
}

void CheckEdges() {
  std::vector<long double> values;
  // Powers of ten over the whole double range, and their neighbours.
  for (int k = -330; k <= 310; ++k) {
    const double p = std::pow(10.0, k);
    values.push_back(p);
    values.push_back(std::nextafter(p, 0.0));
    values.push_back(std::nextafter(p, INFINITY));
    const float f = static_cast<float>(p);
    values.push_back(f);
    values.push_back(std::nextafter(f, 0.0f));
    values.push_back(std::nextafter(f, INFINITY));
  }
  // Halves at the 16th significant digit, as doubles, and a few ulps around
  // them: (k + 0.5) * 10^(E - 14) for random 15-digit k.
  std::mt19937_64 random(12345);
  for (int i = 0; i < 2000000; ++i) {
    const std::uint64_t k = 100000000000000ull + random() % 900000000000000ull;
    const int e = static_cast<int>(random() % 61) - 30;
    const double half = static_cast<double>((static_cast<long double>(k) + 0.5L) *
                                            std::pow(10.0L, static_cast<long double>(e - 14)));
    double v = half;
    for (int j = 0; j < 4; ++j) v = std::nextafter(v, 0.0);
    for (int j = 0; j < 9; ++j) {
      values.push_back(v);
      v = std::nextafter(v, INFINITY);
    }
  }
  // Floats just around 9.99999999999999..., where the rounding term can reach ten.
  for (int k = -45; k <= 38; ++k) {
    const long double near = 9.999999999999995L * std::pow(10.0L, static_cast<long double>(k));
    double v = static_cast<double>(near);
    for (int j = 0; j < 64; ++j) v = std::nextafter(v, 0.0);
    for (int j = 0; j < 128; ++j) {
      values.push_back(v);
      v = std::nextafter(v, INFINITY);
    }
  }
  // The ends of the float range, their products, double subnormals and limits.
  const float limits[] = {FLT_MAX, FLT_MIN, FLT_TRUE_MIN, std::nextafter(FLT_MIN, 0.0f),
                          std::nextafter(FLT_MAX, 0.0f)};
  for (float a : limits) {
    for (float b : limits) {
      values.push_back(static_cast<long double>(a) * b);
      values.push_back(-static_cast<long double>(a) * b);
    }
  }
  values.push_back(DBL_MAX);
  values.push_back(DBL_MIN);
  values.push_back(DBL_TRUE_MIN);
  values.push_back(LDBL_MAX);  // rounds to an infinite double
  values.push_back(INFINITY);
  values.push_back(-INFINITY);
  values.push_back(NAN);
  values.push_back(-0.0L);
  values.push_back(0.0L);
  // Random doubles of every exponent, and random extended values that must be
  // rounded to double first.
  for (int i = 0; i < 4000000; ++i) {
    values.push_back(std::bit_cast<double>(random()));
    long double x = 0;
    const std::uint64_t m = random() | (std::uint64_t{1} << 63);
    std::uint16_t se = static_cast<std::uint16_t>(16383 - 1100 + random() % 2200);
    if (random() & 1) se |= 0x8000;
    std::memcpy(&x, &m, 8);
    std::memcpy(reinterpret_cast<char*>(&x) + 8, &se, 2);
    values.push_back(x);
  }
  Parallel(values.size(), [&values](std::uint64_t begin, std::uint64_t end, unsigned) {
    for (std::uint64_t i = begin; i < end; ++i) Compare(values[i], "edge");
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::uint64_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000000ull;
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20240601ull;
  const auto start = std::chrono::steady_clock::now();
  auto lap = [&](const char* what) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %" PRIu64 " values checked, %" PRIu64 " mismatches, %.1f s, %u threads\n",
                what, checked.load(), mismatches.load(), seconds, Threads());
    std::fflush(stdout);
  };
  if (mode == "floats" || mode == "all") {
    CheckAllFloats();
    lap("every finite float");
  }
  if (mode == "products" || mode == "all") {
    CheckProducts(count, seed);
    lap("random products");
  }
  if (mode == "edges" || mode == "all") {
    CheckEdges();
    lap("edge classes");
  }
  if (mode != "floats" && mode != "products" && mode != "edges" && mode != "all") {
    std::fprintf(stderr,
                 "usage: realtotext_check floats | products COUNT SEED | edges | all COUNT SEED\n");
    return 2;
  }
  return mismatches.load() == 0 ? 0 : 1;
}
