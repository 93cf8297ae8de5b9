// Integer text: the decimal digits of the magnitude, a "-" before a negative
// value, no leading zeros.
#include <cstring>

#include "text/RealToText.hpp"

namespace rigport {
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
