// ParseInteger by its rules, and the readers' fast form of it for a field of
// up to eight decimal digits (the shortest inline, in Numbers.hpp).
#include <cstdint>
#include <cstring>

#include "text/Numbers.hpp"

namespace rigport {

std::int32_t ParseIntegerFieldWide(std::string_view field, std::string_view buffer) {
  const std::size_t n = field.size();
  if (n - 1 < 8 && buffer.data() + buffer.size() - field.data() >= 8) {
    std::uint64_t word;
    std::memcpy(&word, field.data(), 8);
    const std::uint64_t used = ~std::uint64_t{0} >> (64 - 8 * n);
    // A digit byte becomes its value; any other becomes 10 or more.
    const std::uint64_t offset = (word ^ 0x3030303030303030ull) & used;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    if ((((offset + 0x7676767676767676ull) | offset) & kHighs) == 0) {
      // Digits up to the top byte, leading zeros below, then pairs, quads
      // and halves combined: at most eight digits, far below 2^31. Only
      // digits, so the rules' value: no sign, no prefix, no overflow.
      std::uint64_t value = offset << (64 - 8 * n);
      value = value * 10 + (value >> 8);
      constexpr std::uint64_t kMask = 0x000000FF000000FFull;
      constexpr std::uint64_t kMul1 = 100 + (1000000ull << 32);
      constexpr std::uint64_t kMul2 = 1 + (10000ull << 32);
      value = ((value & kMask) * kMul1 + ((value >> 16) & kMask) * kMul2) >> 32;
      return static_cast<std::int32_t>(value);
    }
  }
  return ParseInteger(field);
}

std::int32_t ParseInteger(std::string_view text) {
  // Step 1: spaces and tabs, and only those, are skipped.
  std::size_t i = 0;
  const std::size_t size = text.size();
  while (i < size && (text[i] == ' ' || text[i] == '\t')) ++i;
  // Step 2: an optional sign.
  bool negative = false;
  if (i < size && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // Step 3: an optional base prefix; the zeros after "$" are skipped, but
  // never the last character.
  unsigned base = 10;
  if (i < size && text[i] == '$') {
    base = 16;
    ++i;
    while (i + 1 < size && text[i] == '0') ++i;
  } else if (i < size && text[i] == '%') {
    base = 2;
    ++i;
  }
  // Step 4: nothing left is invalid.
  if (i >= size) return 0;
  // Step 5: the one value whose magnitude does not fit.
  if (negative && text == "-2147483648") return INT32_MIN;
  // Step 6: every character left a digit of the base; base 10 must not pass
  // 2^31 - 1, bases 16 and 2 wrap to 32 bits.
  std::uint32_t value = 0;
  for (; i < size; ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return 0;
    }
    if (digit >= base) return 0;
    if (base == 10) {
      const std::uint64_t next = std::uint64_t{value} * 10 + digit;
      if (next > 2147483647u) return 0;
      value = static_cast<std::uint32_t>(next);
    } else {
      value = value * base + digit;  // wraps to 32 bits
    }
  }
  // Step 7: negated after a minus.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

ParsedInteger ParseIntegerChecked(std::string_view text) {
  const std::int32_t value = ParseInteger(text);
  if (value != 0) return {value, true};
  // Invalid text gives 0 too: valid only when written as a zero, in any of
  // its forms ("0", "-0", "$0", "%00").
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (i < text.size() && (text[i] == '$' || text[i] == '%')) ++i;
  if (i == text.size()) return {0, false};
  for (; i < text.size(); ++i) {
    if (text[i] != '0') return {0, false};
  }
  return {0, true};
}

}  // namespace rigport
