// Steps 6 to 8 for the fast path: the text of (-1)^negative d1.d2...d15 10^E
// from the 15 digits as one number, d1 from 1 to 9. The digits are split
// into bytes with vector arithmetic and the text is put together by a fixed
// set of overlapping stores, so the usual exponents take no loop and no
// branch on the digits.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rigport {

constexpr std::uint64_t kZeros = 0x3030303030303030ull;
constexpr std::uint64_t kZeroPoint = 0x3030303030302E30ull;  // "0." and six zeros

inline void StoreWord(char* out, std::uint64_t word) {
  std::memcpy(out, &word, 8);
}

// A constant the compiler does not see through: a product by it stays one
// multiplication instead of a longer chain of shifts and adds.
inline __m128i Opaque(__m128i constant) {
  __asm__("" : "+x"(constant));
  return constant;
}

// Writes the text into out, which holds kNumberTextCapacity bytes, and
// returns its length. The exponents the fast path hands in keep the text
// below 255 characters, so unlike the reference's it needs no cut.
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
  // Step 6: trailing zeros go, the first digit (never 0) stays.
  const unsigned zeroBytes =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
  const int n = 32 - __builtin_clz(~zeroBytes & 0xFFFFu);
  const __m128i text = _mm_or_si128(bytes, _mm_set1_epi8('0'));
  const std::uint64_t head = static_cast<std::uint64_t>(_mm_cvtsi128_si64(text));
  const std::uint64_t tail =
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(text, text)));
  // The text is put together by overlapping stores, later ones overwriting
  // earlier ones: the caller's buffer holds 256 bytes, so writing past the
  // end of the text is harmless. Step 8's sign goes first.
  char* p = out;
  *p = '-';
  p += negative;
  // Step 7.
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

}  // namespace rigport
