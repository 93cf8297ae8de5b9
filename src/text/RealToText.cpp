#include "text/RealToText.hpp"

#include <emmintrin.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

static_assert(LDBL_MANT_DIG == 64, "rigport needs the x87 80-bit extended long double");

namespace rigport {
namespace {

constexpr std::size_t kMaxText = kNumberTextCapacity - 1;

// 0.5 divided by ten fourteen times, each quotient rounded to extended.
long double RoundingTerm() {
  long double r = 0.5L;
  for (int i = 0; i < 14; ++i) r /= 10.0L;
  return r;
}
const long double kRoundingTerm = RoundingTerm();

// Appends to a text that stops growing at 255 characters.
struct TextOut {
  char* out;
  std::size_t length = 0;
  void Put(char c) {
    if (length < kMaxText) out[length++] = c;
  }
  void Put(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) Put(s[i]);
  }
  void Zeros(long count) {
    for (long i = 0; i < count && length < kMaxText; ++i) out[length++] = '0';
  }
};

std::size_t SpecialText(long double x, char* out) {
  const char* word = std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf");
  std::size_t n = std::strlen(word);
  std::memcpy(out, word, n);
  return n;
}

// Drops trailing zeros and places the point: digits d[0..14] (the first may be 10), exponent E.
std::size_t PlaceDigits(bool negative, const int* digits, int exponent, char* out) {
  int d[15];
  std::memcpy(d, digits, sizeof d);
  // x can round to exactly 10 (999999999999999.5 does): the value is then
  // 10^(E+1), and the later digits are all zeros.
  if (d[0] == 10) {
    d[0] = 1;
    ++exponent;
  }
  int n = 15;
  while (n > 1 && d[n - 1] == 0) --n;
  char m[15];
  for (int i = 0; i < n; ++i) m[i] = static_cast<char>('0' + d[i]);
  TextOut text{out};
  if (negative) text.Put('-');
  if (exponent == 0) {
    text.Put(m[0]);
    if (n > 1) {
      text.Put('.');
      text.Put(m + 1, static_cast<std::size_t>(n - 1));
    }
  } else if (exponent > 0 && exponent < n) {
    text.Put(m, static_cast<std::size_t>(exponent + 1));
    if (exponent < n - 1) {
      text.Put('.');
      text.Put(m + exponent + 1, static_cast<std::size_t>(n - 1 - exponent));
    }
  } else if (exponent >= n) {
    text.Put(m, static_cast<std::size_t>(n));
    text.Zeros(exponent + 1 - n);
  } else {
    text.Put("0.", 2);
    text.Zeros(-exponent - 1);
    text.Put(m, static_cast<std::size_t>(n));
  }
  return text.length;
}

}  // namespace

std::size_t RealToTextReference(long double value, char* out) {
  long double x = static_cast<double>(value);
  if (!std::isfinite(x)) return SpecialText(x, out);
  const bool negative = x < 0;
  if (negative) x = -x;
  int exponent = 0;
  int digits[15];
  if (x != 0) {
    while (x > 10.0L) {
      x /= 10.0L;
      ++exponent;
    }
    while (x < 1.0L) {
      x *= 10.0L;
      --exponent;
    }
    x += kRoundingTerm;
    if (x > 10.0L) {
      x /= 10.0L;
      ++exponent;
    }
  } else {
    x = 0;  // negative zero is not negative and has no sign
  }
  long double whole = std::trunc(x);
  digits[0] = static_cast<int>(whole);
  for (int i = 1; i < 15; ++i) {
    x = (x - whole) * 10.0L;
    whole = std::trunc(x);
    digits[i] = static_cast<int>(whole);
  }
  return PlaceDigits(negative, digits, exponent, out);
}

namespace {

// The fast path emulates the same extended steps with integers. An extended
// value is m * 2^(e - 63) with the integer bit of m set, so x lies in
// [2^e, 2^(e+1)); every step rounds to nearest-even on 64 bits exactly as the
// x87 unit does.
__extension__ typedef unsigned __int128 U128;

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kTenSignificand = 0xA000000000000000ull;  // 10 = this * 2^(3 - 63)

struct Extended {
  std::uint64_t m;
  int e;
};

inline bool AboveTen(const Extended& x) {
  return x.e > 3 || (x.e == 3 && x.m > kTenSignificand);
}

// Keeps the top 64 bits of p (p < 2^(64 + bits), top bit at 63 + bits),
// rounding the dropped ones to nearest-even. A carry out of the top makes the
// significand 2^63 one binade up.
inline void RoundDropping(U128 p, int bits, Extended& x) {
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  const std::uint64_t rest = static_cast<std::uint64_t>(p) & mask;
  const std::uint64_t half = std::uint64_t{1} << (bits - 1);
  std::uint64_t q = static_cast<std::uint64_t>(p >> bits);
  x.e += bits;
  if (rest > half || (rest == half && (q & 1) != 0)) {
    if (++q == 0) {
      q = kTopBit;
      ++x.e;
    }
  }
  x.m = q;
}

// x / 10, one rounding. The quotient is formed from m * 2^s with s chosen so
// that it has exactly 64 bits; m = 10a + b keeps everything in 64-bit words.
// b * 2^s is even, so there is never a tie: nearest is (b * 2^s + 5) / 10.
inline void DivideByTen(Extended& x) {
  const int s = 3 + static_cast<int>(x.m < kTenSignificand);
  const std::uint64_t a = x.m / 10;
  const unsigned b = static_cast<unsigned>(x.m - a * 10);
  x.m = (a << s) + ((b << s) + 5) / 10;  // below 2^64 - 1: no carry out
  x.e -= s;
}

// x * 10, one rounding: the exact product has 67 or 68 bits. Adding half an
// ulp less one, plus the kept lowest bit, then truncating rounds to
// nearest-even; no carry reaches bit 64 (the largest multiple of 10 below
// 2^67 is 2^67 - 8).
inline void MultiplyByTen(Extended& x) {
  const U128 p = static_cast<U128>(x.m) * 10;
  const int bits = 3 + static_cast<int>(static_cast<std::uint64_t>(p >> 64) >> 3);
  const std::uint64_t kept = static_cast<std::uint64_t>(p >> bits) & 1;
  x.m = static_cast<std::uint64_t>((p + ((std::uint64_t{1} << (bits - 1)) - 1 + kept)) >> bits);
  x.e += bits;
}

Extended SplitRoundingTerm() {
  int e2;
  const long double fraction = std::frexp(kRoundingTerm, &e2);  // in [0.5, 1)
  return {static_cast<std::uint64_t>(std::ldexp(fraction, 64)), e2 - 1};
}
const Extended kTerm = SplitRoundingTerm();

// x + r for x in [1, 10], one rounding, with the sum formed exactly.
inline void AddRoundingTermExactly(Extended& x) {
  const int shift = x.e - kTerm.e;  // about 48 to 51
  const U128 sum = (static_cast<U128>(x.m) << shift) + kTerm.m;
  const std::uint64_t high = static_cast<std::uint64_t>(sum >> 64);  // never 0
  x.e = kTerm.e;
  RoundDropping(sum, 64 - __builtin_clzll(high), x);
}

// r in units of the last place of x, rounded, for each binade of [1, 16).
// Exact when no tie and no carry out of the significand.
struct TermInUlps {
  std::uint64_t add[4];
  bool tie = false;
  TermInUlps() {
    for (int e = 0; e < 4; ++e) {
      const int shift = e - kTerm.e;
      const std::uint64_t rest = kTerm.m & ((std::uint64_t{1} << shift) - 1);
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      add[e] = (kTerm.m >> shift) + (rest > half ? 1 : 0);
      if (rest == half) tie = true;
    }
  }
};
const TermInUlps kTermInUlps;

inline void AddRoundingTerm(Extended& x) {
  std::uint64_t sum;
  if (kTermInUlps.tie || __builtin_add_overflow(x.m, kTermInUlps.add[x.e], &sum)) {
    AddRoundingTermExactly(x);
  } else {
    x.m = sum;
  }
}

// One digit step, x = (x - trunc(x)) * 10, on the fraction frac / 2^64. The
// product keeps 64 significant bits: the bits below them (as many as the
// digit has bits) are rounded off to nearest-even.
inline unsigned PeelDigit(std::uint64_t& frac) {
  const U128 p = static_cast<U128>(frac) * 10;
  const std::uint64_t digit = static_cast<std::uint64_t>(p >> 64);
  const std::uint64_t low = static_cast<std::uint64_t>(p);
  const int bits = 63 - __builtin_clzll(2 * digit + 1);  // bits of the digit, 0 for 0
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  const std::uint64_t kept = (low >> bits) & mask & 1;
  std::uint64_t sum;
  const bool carry = __builtin_add_overflow(low, (mask >> 1) + kept, &sum);
  frac = sum & ~mask;
  return static_cast<unsigned>(digit + carry);
}

// The digit steps one at a time, for x in [1, 10): the 15 digits as one number.
std::uint64_t DigitsStepByStep(const Extended& x) {
  const unsigned first = static_cast<unsigned>(x.m >> (63 - x.e));
  std::uint64_t frac = x.m << (x.e + 1);  // the fraction; its low e + 1 bits are zero
  // Every step adds a trailing zero bit to the fraction, so from the third step
  // on no product has more than 64 significant bits: the last twelve digits
  // are the exact decimal expansion of the fraction left after two steps.
  const unsigned second = PeelDigit(frac);
  const unsigned third = PeelDigit(frac);
  const U128 rest = static_cast<U128>(frac) * 1000000000000ull;
  return (first * 100 + second * 10 + third) * 1000000000000ull +
         static_cast<std::uint64_t>(rest >> 64);
}

constexpr std::uint64_t kZeros = 0x3030303030303030ull;
constexpr std::uint64_t kZeroPoint = 0x3030303030302E30ull;  // "0." and six zeros

inline void StoreWord(char* out, std::uint64_t word) {
  std::memcpy(out, &word, 8);
}

// 10^n as significand * 2^exponent, the significand of 64 bits rounded to
// nearest from the exact value, worked out with a small big integer.
struct Power {
  std::uint64_t significand;
  int exponent;
};

constexpr Power PowerOfTen(int n) {
  // A little-endian number in 32-bit limbs: 10^n, or 2^bits / 10^-n.
  std::uint32_t limb[16] = {};
  int bits = 0;
  bool sticky = false;
  if (n >= 0) {
    limb[0] = 1;
    for (int i = 0; i < n; ++i) {
      std::uint64_t carry = 0;
      for (std::uint32_t& l : limb) {
        carry += std::uint64_t{l} * 10;
        l = static_cast<std::uint32_t>(carry);
        carry >>= 32;
      }
    }
  } else {
    bits = 4 * -n + 70;  // the quotient keeps at least 70 bits
    limb[bits / 32] = std::uint32_t{1} << (bits % 32);
    for (int i = 0; i < -n; ++i) {
      std::uint64_t rest = 0;
      for (int k = 15; k >= 0; --k) {
        rest = (rest << 32) | limb[k];
        limb[k] = static_cast<std::uint32_t>(rest / 10);
        rest %= 10;
      }
      sticky |= rest != 0;
    }
  }
  int top = 511;
  while (((limb[top / 32] >> (top % 32)) & 1) == 0) --top;
  auto bit = [&](int i) { return i >= 0 && ((limb[i / 32] >> (i % 32)) & 1) != 0; };
  std::uint64_t m = 0;
  for (int i = top; i > top - 64; --i) m = (m << 1) | (bit(i) ? 1 : 0);
  const bool half = bit(top - 64);
  for (int i = top - 65; i >= 0; --i) sticky |= bit(i);
  int exponent = top - 63 - bits;
  if (half && (sticky || (m & 1) != 0)) {
    if (++m == 0) {
      m = kTopBit;
      ++exponent;
    }
  }
  return {m, exponent};
}

// A check of the big integer against the compiler's own reading of a
// decimal literal, scaled into [2^63, 2^64) by exact doublings or halvings.
constexpr bool PowerIs(int n, long double literal) {
  int exponent = 0;
  while (literal >= 0x1p64L) {
    literal /= 2;
    ++exponent;
  }
  while (literal < 0x1p63L) {
    literal *= 2;
    --exponent;
  }
  const Power p = PowerOfTen(n);
  return p.significand == static_cast<std::uint64_t>(literal) && p.exponent == exponent;
}
static_assert(PowerOfTen(0).significand == kTopBit && PowerOfTen(0).exponent == -63);
static_assert(PowerOfTen(-1).significand == 0xCCCCCCCCCCCCCCCDull &&
              PowerOfTen(-1).exponent == -67);
static_assert(PowerOfTen(14).significand == 100000000000000ull << 17);
static_assert(PowerIs(-61, 1e-61L) && PowerIs(-47, 1e-47L) && PowerIs(-30, 1e-30L) &&
              PowerIs(-5, 1e-5L) && PowerIs(-2, 1e-2L) && PowerIs(1, 1e1L) && PowerIs(27, 1e27L) &&
              PowerIs(28, 1e28L) && PowerIs(45, 1e45L) && PowerIs(61, 1e61L) && PowerIs(75, 1e75L));

// The direct path covers binary exponents up to this far from zero, so
// decimal exponents, and scaling steps, up to kMaxSteps.
constexpr int kMaxBinary = 200;
constexpr int kMaxSteps = 61;

// For each binary exponent b the two decimal exponents x in [2^b, 2^(b+1))
// can have, the power 10^(14 - E) for each, and the significand from which
// on x reaches the higher one. All of it is picked by b alone, so it is
// loaded while x is still being unpacked. One entry per half cache line.
struct alignas(32) ByBinary {
  std::uint64_t threshold;  // x >= 10^(E0 + 1) about when its significand is this or more
  std::uint64_t scale[2];   // 10^(14 - E) rounded to 64 bits, for E0 and E0 + 1
  // x 10^(14 - E) = (significand >> preShift) * scale * 2^-74: the
  // significand's low 11 bits are zero, so the shift drops nothing and the
  // binary point of the product sits at one place for every b.
  std::uint8_t preShift[2];
  std::int8_t exponent;    // E0
  std::uint8_t margin[2];  // |E| + 3 for E0 and E0 + 1: see DigitsDirect
};

static_assert(sizeof(ByBinary) == 32);

struct DirectTables {
  ByBinary binary[2 * kMaxBinary + 1];
};

constexpr DirectTables BuildDirectTables() {
  // Every power the entries need, 10^-kMaxSteps to 10^(14 + kMaxSteps), once.
  constexpr int kLowest = -kMaxSteps;
  Power powers[14 + 2 * kMaxSteps + 1] = {};
  for (int n = kLowest; n <= 14 + kMaxSteps; ++n) powers[n - kLowest] = PowerOfTen(n);
  DirectTables tables{};
  for (int b = -kMaxBinary; b <= kMaxBinary; ++b) {
    ByBinary& t = tables.binary[b + kMaxBinary];
    const int low = (b * 78913) >> 18;  // floor(b log10 2): 10^low <= 2^b
    const Power next = powers[low + 1 - kLowest];
    t.threshold = next.exponent + 63 == b ? next.significand : ~std::uint64_t{0};
    t.exponent = static_cast<std::int8_t>(low);
    for (int c = 0; c < 2; ++c) {
      t.margin[c] = static_cast<std::uint8_t>((low + c < 0 ? -(low + c) : low + c) + 3);
      const Power p = powers[14 - (low + c) - kLowest];
      t.scale[c] = p.significand;
      const int h = -1 - b - p.exponent;  // the product's binary point at 64 + h
      t.preShift[c] = static_cast<std::uint8_t>(h - 10);
    }
  }
  return tables;
}
constexpr DirectTables kDirect = BuildDirectTables();

constexpr bool PreShiftsDropNothing() {
  for (const ByBinary& t : kDirect.binary) {
    if (t.preShift[0] > 11 || t.preShift[1] > 11) return false;
  }
  return true;
}
static_assert(PreShiftsDropNothing());
// A few entries worked out by hand: [1, 2) stays in one decade, [8, 16)
// reaches ten at 0xA000... * 2^-60, 2^-200 is about 6.2e-61.
static_assert(kDirect.binary[kMaxBinary].threshold == ~std::uint64_t{0} &&
              kDirect.binary[kMaxBinary].scale[0] == 100000000000000ull << 17 &&
              kDirect.binary[kMaxBinary].exponent == 0);
static_assert(kDirect.binary[kMaxBinary + 3].threshold == kTenSignificand &&
              kDirect.binary[kMaxBinary + 3].scale[1] == PowerOfTen(13).significand);
static_assert(kDirect.binary[0].exponent == -61);

constexpr std::uint64_t kSmallestDigits = 100000000000000ull;  // 10^14

// The 15 digits and E by the steps themselves: scaling one step at a time,
// the rounding term, the digit steps. Ten after rounding is left to the
// reference (returns false).
bool DigitsByTheSteps(Extended x, std::uint64_t& digitsOut, int& exponentOut) {
  int exponent = 0;
  while (AboveTen(x)) {
    DivideByTen(x);
    ++exponent;
  }
  while (x.e < 0) {
    MultiplyByTen(x);
    --exponent;
  }
  AddRoundingTerm(x);
  if (AboveTen(x)) {
    DivideByTen(x);
    ++exponent;
  }
  // Exactly 10 gives a first "digit" of ten; leave that oddity to the reference.
  if (x.e == 3 && x.m == kTenSignificand) return false;

  // The 15 digits as one number: the digit steps round their products at most
  // twice, by at most 2^-61 each, which moves x * 10^14 by less than 2^-17. So
  // unless x * 10^14 lies that close to a whole number, they give its integer
  // part; otherwise they are followed one by one.
  const int shift = 63 - x.e;  // x * 10^14 in units of 2^-shift
  const U128 scaled = static_cast<U128>(x.m) * kSmallestDigits;
  const std::uint64_t below =
      static_cast<std::uint64_t>(scaled) & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t margin = std::uint64_t{1} << (shift - 16);
  const bool nearWhole = below < margin || below > (std::uint64_t{1} << shift) - margin;
  digitsOut = nearWhole ? DigitsStepByStep(x) : static_cast<std::uint64_t>(scaled >> shift);
  exponentOut = exponent;
  return true;
}

// The 15 digits and E in one multiplication, when that is safe to trust.
//
// The k = |E| scaling steps each round to 64 bits, a relative error of at
// most 2^-64 each, so the scaled x_k is within (1 + 2^-64)^k - 1 < 1.000001 k
// 2^-64 of x 10^-E relative; x 10^(14 - E) < 2^50, so x_k 10^14 is within
// 1.000001 k 2^-14 of it. Adding the rounding term rounds once more, by half
// an ulp of a value below 10, at most 2^-61, 2^-14 in digit units; the term
// times 10^14 is within 2^-62 of 1/2; the table power is within 2^-64
// relative, 2^-14 in digit units. So (x_k + r) 10^14 lies within
// (k + 2.01) 2^-14 of y + 1/2, y the product formed here. When y + 1/2 is at
// least (k + 3) 2^-14 (the table's margin) from every whole number, both
// have the same integer part and (x_k + r) 10^14 is more than 2^-16 from a
// whole number, where the digit steps give exactly that integer part. When
// that integer part lies in [10^14 + 1, 10^15 - 2], x 10^-E lies well inside
// (1, 10): the steps end after exactly k, and the sum stays below ten.
inline bool DigitsDirect(std::uint64_t m, int binary, std::uint64_t& digitsOut, int& exponentOut) {
  const ByBinary& t = kDirect.binary[binary + kMaxBinary];
  const bool upper = m >= t.threshold;
  const std::uint64_t scale = upper ? t.scale[1] : t.scale[0];
  const unsigned preShift = upper ? t.preShift[1] : t.preShift[0];
  const int exponent = t.exponent + static_cast<int>(upper);
  const U128 product = static_cast<U128>(m >> preShift) * scale;
  // y = product * 2^-74, below 2^50; y + 1/2 adds 2^9 to the high word.
  const std::uint64_t high = static_cast<std::uint64_t>(product >> 64) + (std::uint64_t{1} << 9);
  const std::uint64_t low = static_cast<std::uint64_t>(product);
  const std::uint64_t digits = high >> 10;
  const std::uint64_t roundedFraction = (high << 54) | (low >> 10);  // of y + 1/2
  const std::uint64_t margin = std::uint64_t{upper ? t.margin[1] : t.margin[0]} << 50;
  const bool nearWhole = roundedFraction + margin < 2 * margin;
  const bool outside = digits - (kSmallestDigits + 1) > 9 * kSmallestDigits - 3;
  digitsOut = digits;
  exponentOut = exponent;
  return !(nearWhole | outside);
}

// A constant the compiler does not see through: a product by it stays one
// multiplication instead of a longer chain of shifts and adds.
inline __m128i Opaque(__m128i constant) {
  __asm__("" : "+x"(constant));
  return constant;
}

// The text of (-1)^negative d1.d2...d15 10^E from the 15 digits as a number.
[[gnu::always_inline]] inline std::size_t WriteDigits(bool negative, std::uint64_t digits,
                                                      int exponent, char* out) {
  // The 15 digits one per byte, first digit lowest: digits 1 to 8, then 9 to
  // 15 and a zero, from two eight-digit numbers in the two 64-bit lanes. Each
  // splits into four-digit groups in 32-bit lanes, a group x = 100 h + r into
  // h and r in 16-bit lanes, each of those into its two digits in bytes.
  const std::uint64_t eights = digits / 10000000;
  const std::uint64_t rest = (digits - eights * 10000000) * 10;
  const __m128i both = _mm_set_epi64x(static_cast<long long>(rest), static_cast<long long>(eights));
  // x / 10^4 for x < 10^8 as x * ceil(2^45 / 10^4) / 2^45.
  const __m128i quarter =
      _mm_srli_epi64(_mm_mul_epu32(both, _mm_set1_epi32(static_cast<int>(0xD1B71759u))), 45);
  const __m128i fours = _mm_or_si128(
      quarter,
      _mm_slli_epi64(_mm_sub_epi32(both, _mm_mul_epu32(quarter, _mm_set1_epi32(10000))), 32));
  // x / 100 for x < 10^4 as x * ceil(2^19 / 100) / 2^19, x / 10 for x < 100
  // as x * 6554 / 2^16.
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(fours, _mm_set1_epi16(5243)), 3);
  const __m128i hundredsOff =
      _mm_sub_epi16(fours, _mm_mullo_epi16(hundreds, Opaque(_mm_set1_epi16(100))));
  const __m128i twos = _mm_or_si128(hundreds, _mm_slli_epi32(hundredsOff, 16));
  const __m128i tens = _mm_mulhi_epu16(twos, _mm_set1_epi16(6554));
  const __m128i tensOff = _mm_sub_epi16(twos, _mm_mullo_epi16(tens, Opaque(_mm_set1_epi16(10))));
  const __m128i bytes = _mm_or_si128(tens, _mm_slli_epi16(tensOff, 8));
  // Significant digits: trailing zeros go, the first digit (never 0) stays.
  const unsigned zeroBytes =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
  const int n = 32 - __builtin_clz(~zeroBytes & 0xFFFFu);
  const __m128i text = _mm_or_si128(bytes, _mm_set1_epi8('0'));
  const std::uint64_t head = static_cast<std::uint64_t>(_mm_cvtsi128_si64(text));
  const std::uint64_t tail =
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(text, text)));
  // The text is put together by overlapping stores, later ones overwriting
  // earlier ones: the caller's buffer holds 256 bytes, so writing past the
  // end of the text is harmless.
  char* p = out;
  *p = '-';
  p += negative;
  if (exponent >= -15 && exponent <= 13) {
    // The same five stores for every exponent here, with no shift wider
    // than a word. For 0 <= E <= 13 the point follows digit k = E + 1: the
    // digits go to p, then digits k + 1 onwards once more to p + k + 1 (from
    // the head word when k <= 8, which the tail word then overwrites from
    // p + 9 on, else from the tail word), then the point. A whole number
    // stops at digit k: the digits past n are zeros and the point lies past
    // the end. For E < 0: "0." and -E - 1 zeros, then the digits at
    // p + 1 - E, and the point stays at p + 1.
    const bool small = exponent < 0;
    const int k = exponent + 1;
    const int fromTail = k > 8 ? k - 8 : 0;
    const unsigned headShift = small ? 0 : static_cast<unsigned>(8 * k) & 63;
    const unsigned tailShift = small ? 0 : static_cast<unsigned>(8 * fromTail);
    const int headAt = small ? 1 - exponent : k + 1;
    const int tailAt = small ? 9 - exponent : 9 + fromTail;
    StoreWord(p, small ? kZeroPoint : head);
    StoreWord(p + 8, small ? kZeros : tail);
    StoreWord(p + headAt, head >> headShift);
    StoreWord(p + tailAt, tail >> tailShift);
    p[small ? 1 : k] = '.';
    const int pointed = n > k ? n + 1 : k;
    p += small ? 1 - exponent + n : pointed;
  } else if (exponent >= 0) {
    // Digits, then zeros up to the point: at most 255 characters for the
    // exponents that reach here.
    StoreWord(p, head);
    StoreWord(p + 8, tail);
    for (int i = n; i <= exponent; i += 8) StoreWord(p + i, kZeros);
    p += exponent + 1;
  } else {
    p[0] = '0';
    p[1] = '.';
    for (int i = 0; i < -exponent - 1; i += 8) StoreWord(p + 2 + i, kZeros);
    p += 1 - exponent;
    StoreWord(p, head);
    StoreWord(p + 8, tail);
    p += n;
  }
  return static_cast<std::size_t>(p - out);
}

// Everything the direct path leaves: zero, far exponents (subnormals and
// beyond, inf and nan, whose long runs of zeros need the length cut), the
// steps where one product cannot be trusted. Kept apart so that the direct
// path needs few registers.
[[gnu::noinline]] std::size_t RealToTextOffTheDirectPath(double value, char* out) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if ((bits << 1) == 0) {
    out[0] = '0';  // either sign
    return 1;
  }
  const int binary = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  // This range holds every float and every product of two floats.
  if (binary < -600 || binary > 600) {
    return RealToTextReference(static_cast<long double>(value), out);
  }
  const std::uint64_t m = (bits << 11) | kTopBit;  // the 53 bits as an extended significand
  std::uint64_t digits;
  int exponent;
  if (!DigitsByTheSteps(Extended{m, binary}, digits, exponent)) {
    return RealToTextReference(static_cast<long double>(value), out);
  }
  return WriteDigits((bits >> 63) != 0, digits, exponent, out);
}

}  // namespace

std::size_t RealToText(double value, char* out) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const int binary = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  const std::uint64_t m = (bits << 11) | kTopBit;  // the 53 bits as an extended significand
  std::uint64_t digits;
  int exponent;
  if (binary < -kMaxBinary || binary > kMaxBinary || !DigitsDirect(m, binary, digits, exponent)) {
    return RealToTextOffTheDirectPath(value, out);
  }
  return WriteDigits((bits >> 63) != 0, digits, exponent, out);
}

std::size_t RealToText(long double value, char* out) {
  // The procedure's first step: the value rounded to a double.
  return RealToText(static_cast<double>(value), out);
}

std::string RealToText(long double value) {
  char buffer[kNumberTextCapacity];
  return std::string(buffer, RealToText(value, buffer));
}

namespace {

// "00" to "99": two digits per division.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kDigitPairs;

}  // namespace

std::size_t IntegerToText(std::int32_t value, char* out) {
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char* p = out;
  if (value < 0) *p++ = '-';
  // The counts and indices the exporters write are below 10^5.
  std::size_t digits =
      1 + (magnitude >= 10) + (magnitude >= 100) + (magnitude >= 1000) + (magnitude >= 10000);
  for (std::uint32_t bound = 100000; digits < 10 && magnitude >= bound; bound *= 10) ++digits;
  char* end = p + digits;
  char* q = end;
  while (magnitude >= 100) {
    q -= 2;
    std::memcpy(q, kDigitPairs.text + 2 * (magnitude % 100), 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    std::memcpy(q - 2, kDigitPairs.text + 2 * magnitude, 2);
  } else {
    q[-1] = static_cast<char>('0' + magnitude);
  }
  return static_cast<std::size_t>(end - out);
}

std::string IntegerToText(std::int32_t value) {
  char buffer[16];
  return std::string(buffer, IntegerToText(value, buffer));
}

}  // namespace rigport
