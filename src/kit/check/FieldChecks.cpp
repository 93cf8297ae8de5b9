#include <emmintrin.h>

#include <array>
#include <cstring>

#include "kit/check/CheckRun.hpp"
#include "kit/smd/DecimalText.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"

namespace rigport {
namespace {

// Byte classes for the scan word by word, one look-up a byte: a blank ends a
// word, a point or comma is counted, anything but a digit makes the word no
// plain number.
enum : std::uint8_t { kDigit = 0, kPointByte = 1, kOtherByte = 2, kBlankByte = 4 };
constexpr std::array<std::uint8_t, 256> ByteClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (std::size_t c = 0; c < 256; ++c) {
    classes[c] = c <= 32                ? kBlankByte
                 : c == '.' || c == ',' ? kPointByte
                 : c >= '0' && c <= '9' ? kDigit
                                        : kOtherByte;
  }
  return classes;
}
constexpr std::array<std::uint8_t, 256> kByteClass = ByteClasses();

// Any line, a byte at a time.
FieldScan ScanWordByWord(std::string_view text, std::string_view* words, std::size_t max) {
  FieldScan scan;
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const auto* p = begin;
  while (p < end && kByteClass[*p] == kBlankByte) ++p;
  while (p < end) {
    const auto* const start = p;
    if (*p == '-' || *p == '+') ++p;
    unsigned points = 0;
    unsigned classes = 0;
    for (; p < end; ++p) {
      const unsigned c = kByteClass[*p];
      if (c == kBlankByte) break;
      points += c & kPointByte;
      classes |= c;
    }
    if (scan.count < max) {
      words[scan.count] =
          text.substr(static_cast<std::size_t>(start - begin), static_cast<std::size_t>(p - start));
      if ((classes & kOtherByte) == 0 && points <= 1 && scan.count < 32) {
        scan.plain |= std::uint32_t{1} << scan.count;
      }
    }
    ++scan.count;
    bool gapTab = false;
    for (; p < end && kByteClass[*p] == kBlankByte; ++p) gapTab |= *p != ' ';
    scan.tabbed |= gapTab && p < end;
  }
  return scan;
}

// The usual line as bit masks, bit k of block k / 64 for its byte k: 255
// bytes at most (rigport's cut), so four blocks.
constexpr std::size_t kBlocks = 4;
static_assert(kMaxLine < kBlocks * 64);

// The positions of the set bits of mask's first blocks, lowest first; how many.
std::size_t SetBits(const std::uint64_t* mask, std::size_t blocks, std::uint8_t* at) {
  std::size_t n = 0;
  for (std::size_t block = 0; block < blocks; ++block) {
    for (std::uint64_t bits = mask[block]; bits != 0; bits &= bits - 1) {
      at[n++] =
          static_cast<std::uint8_t>(block * 64 + static_cast<unsigned>(__builtin_ctzll(bits)));
    }
  }
  return n;
}

bool AnySet(const std::uint64_t* mask, std::size_t from, std::size_t to) {
  for (std::size_t bit = from; bit < to; ++bit) {
    if ((mask[bit / 64] >> (bit % 64) & 1) != 0) return true;
  }
  return false;
}

// The number of set bits, without the instruction the baseline lacks.
unsigned CountBits(std::uint64_t bits) {
  bits -= bits >> 1 & 0x5555555555555555;
  bits = (bits & 0x3333333333333333) + (bits >> 2 & 0x3333333333333333);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<unsigned>((bits * 0x0101010101010101) >> 56);
}

// One 64-byte block of a line: the bits of its bytes that are no space
// (word), points and minus signs; false when a byte of the line in it is
// none of those nor a digit. Bytes past the line may be loaded while they lie
// in the buffer; their bits are left out.
[[gnu::always_inline]] inline bool ReadBlock(std::string_view text, std::size_t block,
                                             const char* bufferEnd, std::uint64_t& word,
                                             std::uint64_t& point, std::uint64_t& minus) {
  const char* p = text.data() + 64 * block;
  char tail[64];
  if (bufferEnd - p < 64) {
    std::memset(tail, 0, sizeof tail);
    std::memcpy(tail, p, static_cast<std::size_t>(bufferEnd - p));
    p = tail;
  }
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i dot = _mm_set1_epi8('.');
  const __m128i dash = _mm_set1_epi8('-');
  // Digits moved to the bottom of the signed range: '0' is -128, '9' -119.
  const __m128i digitShift = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
  const __m128i pastDigits = _mm_set1_epi8(static_cast<char>(-128 + 10));
  std::uint64_t usual = 0;
  std::uint64_t spaces = 0;
  std::uint64_t dots = 0;
  std::uint64_t dashes = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i s = _mm_cmpeq_epi8(b, space);
    const __m128i d = _mm_cmpeq_epi8(b, dot);
    const __m128i m = _mm_cmpeq_epi8(b, dash);
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(b, digitShift), pastDigits);
    const __m128i u = _mm_or_si128(_mm_or_si128(s, d), _mm_or_si128(m, digit));
    const auto bits = [k](__m128i v) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(v)))
             << (16 * k);
    };
    usual |= bits(u);
    spaces |= bits(s);
    dots |= bits(d);
    dashes |= bits(m);
  }
  const std::size_t left = text.size() - 64 * block;
  const std::uint64_t valid = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
  if ((usual & valid) != valid) return false;
  word = ~spaces & valid;
  point = dots & valid;
  minus = dashes & valid;
  return true;
}

// A line of digits, points, minus signs and spaces only, in `blocks` blocks
// (a constant, so that the masks stay in registers); false for any other line.
template <std::size_t blocks>
bool ScanUsualBlocks(std::string_view text, const char* bufferEnd, std::string_view* words,
                     std::size_t max, std::size_t all, FieldScan& scan) {
  std::uint64_t word[blocks];
  std::uint64_t point[blocks];
  std::uint64_t minus[blocks];
  for (std::size_t block = 0; block < blocks; ++block) {
    if (!ReadBlock(text, block, bufferEnd, word[block], point[block], minus[block])) return false;
  }
  // Where words start, and the bytes that make a word no plain number: a
  // sign after a word's first byte, and every point after a word's first.
  // Those points are the bits of point left set in word + point: the first
  // point's carry clears its word from there on and stops at the space after it.
  std::uint64_t starts[blocks];
  std::uint64_t spoilt[blocks];
  std::uint64_t below = 0;  // the bit below the block's first, of word
  bool carry = false;
  std::uint64_t anySpoilt = 0;
  std::size_t count = 0;
  for (std::size_t block = 0; block < blocks; ++block) {
    starts[block] = word[block] & ~(word[block] << 1 | below);
    below = word[block] >> 63;
    std::uint64_t sum;
    const bool out = __builtin_add_overflow(word[block], point[block], &sum);
    const bool outOfCarry = __builtin_add_overflow(sum, std::uint64_t{carry}, &sum);
    carry = out || outOfCarry;
    spoilt[block] = (minus[block] & ~starts[block]) | (point[block] & sum);
    anySpoilt |= spoilt[block];
    count += CountBits(starts[block]);
  }
  scan.count = count;
  if (count == 0) return true;
  // The byte after the word that starts there: the next blank, or the line's end.
  const auto endOf = [&](std::size_t start) {
    for (std::size_t block = start / 64; block < blocks; ++block) {
      const std::uint64_t blank =
          ~word[block] &
          (block == start / 64 ? ~std::uint64_t{0} << (start % 64) : ~std::uint64_t{0});
      if (blank != 0) return block * 64 + static_cast<unsigned>(__builtin_ctzll(blank));
    }
    return text.size();
  };
  const std::size_t stored = count < max ? count : max;
  const std::size_t judged = stored < 32 ? stored : 32;
  if (anySpoilt == 0) {
    scan.plain = judged == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << judged) - 1;
    if (count < all) {
      std::size_t first = 0;
      while (starts[first / 64] == 0) first += 64;
      first += static_cast<unsigned>(__builtin_ctzll(starts[first / 64]));
      words[0] = std::string_view(text.data() + first, endOf(first) - first);
      return true;
    }
  }
  std::uint8_t from[blocks * 64];
  SetBits(starts, blocks, from);
  for (std::size_t k = 0; k < stored; ++k) {
    const std::size_t end = endOf(from[k]);
    words[k] = std::string_view(text.data() + from[k], end - from[k]);
    if (k < judged && anySpoilt != 0 && !AnySet(spoilt, from[k], end)) {
      scan.plain |= std::uint32_t{1} << k;
    }
  }
  return true;
}

bool ScanUsualLine(std::string_view text, const char* bufferEnd, std::string_view* words,
                   std::size_t max, std::size_t all, FieldScan& scan) {
  switch ((text.size() + 63) / 64) {
    case 0:
      return true;
    case 1:
      return ScanUsualBlocks<1>(text, bufferEnd, words, max, all, scan);
    case 2:
      return ScanUsualBlocks<2>(text, bufferEnd, words, max, all, scan);
    case 3:
      return ScanUsualBlocks<3>(text, bufferEnd, words, max, all, scan);
    default:
      return ScanUsualBlocks<kBlocks>(text, bufferEnd, words, max, all, scan);
  }
}

}  // namespace

FieldScan ScanDataFields(const SmdDocument& doc, std::uint32_t line, std::string_view* words,
                         std::size_t max, std::size_t all) {
  const std::string_view text = RigportLine(doc, line);
  FieldScan scan;
  if (ScanUsualLine(text, doc.bytes.data() + doc.bytes.size(), words, max, all, scan)) {
    return scan;
  }
  return ScanWordByWord(text, words, max);
}

void CheckNumber(CheckRun& run, std::string_view word, std::uint32_t line) {
  if (ParseRealChecked(word, 0.0f).valid) return;
  DecimalText parts;
  if (ParseDecimalText(word, parts) && parts.hasExponent) {
    if (IsZeroValue(parts)) {
      run.findings.Add(ProblemCode::NumberReadAsZero, Severity::Note, line, [&] {
        return "rigport reads no exponents: it reads " + ShownText(word) +
               " as 0, its value (rigkit fix writes it in plain digits)";
      });
    } else {
      run.findings.Add(ProblemCode::NumberReadAsZero, Severity::Warning, line, [&] {
        return "rigport reads no exponents: it reads " + ShownText(word) +
               " as 0 (rigkit fix writes it in plain digits)";
      });
    }
    return;
  }
  run.findings.Add(ProblemCode::NumberReadAsZero, Severity::Warning, line, [&] {
    return "rigport reads " + ShownText(word) + " as 0: it is no plain decimal number";
  });
}

void AddTabSeparated(CheckRun& run, std::uint32_t line) {
  run.findings.Add(ProblemCode::TabSeparated, Severity::Warning, line, [] {
    return std::string(
        "fields separated by a tab: rigport splits at spaces only, reads the "
        "fields around it as one number, 0, and the later ones out of place "
        "(rigkit fix writes spaces)");
  });
}

}  // namespace rigport
