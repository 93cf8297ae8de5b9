#include "kit/smd/DecimalText.hpp"

#include <algorithm>

namespace rigport {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The digits of whole and fraction as one sequence, the point left out.
struct Digits {
  std::string_view whole;
  std::string_view fraction;
  std::size_t Size() const { return whole.size() + fraction.size(); }
  char operator[](std::size_t k) const {
    return k < whole.size() ? whole[k] : fraction[k - whole.size()];
  }
};

// The value as 0.d1 d2 d3 ... times 10^scale with d1 not zero: the
// significant digits are [first, last) of the sequence.
struct Significand {
  Digits digits;
  std::size_t first = 0;
  std::size_t last = 0;  // first == last: the value is zero
  std::int64_t scale = 0;
};

Significand SignificandOf(const DecimalText& parts) {
  Significand s;
  s.digits = {parts.whole, parts.fraction};
  const std::size_t size = s.digits.Size();
  while (s.first < size && s.digits[s.first] == '0') ++s.first;
  s.last = size;
  while (s.last > s.first && s.digits[s.last - 1] == '0') --s.last;
  s.scale = static_cast<std::int64_t>(parts.whole.size()) + parts.exponent -
            static_cast<std::int64_t>(s.first);
  return s;
}

int CompareMagnitudes(const Significand& a, const Significand& b) {
  if (a.scale != b.scale) return a.scale < b.scale ? -1 : 1;
  std::size_t i = a.first;
  std::size_t j = b.first;
  for (; i < a.last && j < b.last; ++i, ++j) {
    if (a.digits[i] != b.digits[j]) return a.digits[i] < b.digits[j] ? -1 : 1;
  }
  // No trailing zeros are left, so the longer one is larger.
  if (i < a.last) return 1;
  if (j < b.last) return -1;
  return 0;
}

}  // namespace

bool ParseDecimalText(std::string_view text, DecimalText& parts) {
  parts = DecimalText{};
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) parts.sign = text[i++];
  std::size_t start = i;
  while (i < n && IsDigit(text[i])) ++i;
  parts.whole = text.substr(start, i - start);
  if (i < n && (text[i] == '.' || text[i] == ',')) {
    parts.point = text[i++];
    start = i;
    while (i < n && IsDigit(text[i])) ++i;
    parts.fraction = text.substr(start, i - start);
  }
  if (parts.whole.empty() && parts.fraction.empty()) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == n || !IsDigit(text[i])) return false;
    std::int64_t exponent = 0;
    for (; i < n && IsDigit(text[i]); ++i) {
      exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), kExponentLimit);
    }
    parts.hasExponent = true;
    parts.exponent = negative ? -exponent : exponent;
  }
  return i == n;
}

bool IsExponentNumber(std::string_view text) {
  // Most fields have no exponent letter: rejected without taking them apart.
  if (text.find_first_of("eE") == std::string_view::npos) return false;
  DecimalText parts;
  return ParseDecimalText(text, parts) && parts.hasExponent;
}

bool IsZeroValue(const DecimalText& parts) {
  const Significand s = SignificandOf(parts);
  return s.first == s.last;
}

int CompareDecimalValues(const DecimalText& a, const DecimalText& b) {
  const Significand sa = SignificandOf(a);
  const Significand sb = SignificandOf(b);
  const bool zeroA = sa.first == sa.last;
  const bool zeroB = sb.first == sb.last;
  const bool negativeA = !zeroA && a.sign == '-';
  const bool negativeB = !zeroB && b.sign == '-';
  if (zeroA && zeroB) return 0;
  if (negativeA != negativeB) return negativeA ? -1 : 1;
  if (zeroA) return negativeB ? 1 : -1;
  if (zeroB) return negativeA ? -1 : 1;
  const int magnitude = CompareMagnitudes(sa, sb);
  return negativeA ? -magnitude : magnitude;
}

bool WritePlainDigits(const DecimalText& parts, std::size_t maxLength, std::string& out) {
  if (!parts.hasExponent) return false;
  const Digits digits{parts.whole, parts.fraction};
  const std::int64_t size = static_cast<std::int64_t>(digits.Size());
  // The point goes after this many digits of the sequence.
  const std::int64_t point = static_cast<std::int64_t>(parts.whole.size()) + parts.exponent;
  const char pointChar = parts.point != 0 ? parts.point : '.';
  const std::int64_t signLength = parts.sign != 0 ? 1 : 0;
  // Leading zeros of the whole part, all but the last digit before the point.
  std::int64_t skip = 0;
  const std::int64_t wholeDigits = std::clamp<std::int64_t>(point, 0, size);
  while (skip + 1 < std::max<std::int64_t>(point, 1) && skip < wholeDigits &&
         digits[static_cast<std::size_t>(skip)] == '0') {
    ++skip;
  }
  // Every digit a zero and the point after them all: the padding zeros
  // would lead too, and the value is written as one zero.
  const bool zeroWhole = point >= size && skip == size;
  std::int64_t length;
  if (zeroWhole) {
    length = signLength + 1;
  } else if (point <= 0) {
    length = signLength + 2 - point + size;  // "0." zeros digits
  } else if (point >= size) {
    length = signLength + point - skip;  // digits zeros
  } else {
    length = signLength + size + 1 - skip;  // digits with the point inside
  }
  if (length > static_cast<std::int64_t>(maxLength)) return false;
  std::string text;
  text.reserve(static_cast<std::size_t>(length));
  if (parts.sign != 0) text += parts.sign;
  if (zeroWhole) {
    text += '0';
  } else if (point <= 0) {
    text += '0';
    text += pointChar;
    text.append(static_cast<std::size_t>(-point), '0');
    for (std::int64_t k = 0; k < size; ++k) text += digits[static_cast<std::size_t>(k)];
  } else {
    for (std::int64_t k = skip; k < std::min(point, size); ++k) {
      text += digits[static_cast<std::size_t>(k)];
    }
    if (point >= size) {
      text.append(static_cast<std::size_t>(point - size), '0');
    } else {
      text += pointChar;
      for (std::int64_t k = point; k < size; ++k) text += digits[static_cast<std::size_t>(k)];
    }
  }
  out = std::move(text);
  return true;
}

}  // namespace rigport
