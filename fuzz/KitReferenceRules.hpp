// The promise of `rigkit fix`, checked with plain rules of its own (no code
// of src/kit/), for the fuzz target and the tests:
// - OUT has as many lines as IN (a line ends at LF, CR LF, CR CR LF or CR);
// - every line of OUT ends in CR LF, but a last line of IN without a line end
//   stays without;
// - every line of OUT splits into the same words as the same line of IN, where
//   two words are the same when equal as text, when both are decimal numbers
//   of the same exact value, or, on a keyword line of OUT, when equal but for
//   case; with bindFromLinks the first word of a vertex line with weight
//   links may instead be the node of its heaviest link (first on a tie), as
//   OUT writes the line;
// - a line of IN with no control byte, no exponent letter and no letter
//   first is not changed at all (unless it is a linked vertex line and
//   bindFromLinks), and a changed keyword line is its words lower-cased,
//   joined by single spaces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rigport::fuzz {

struct RefLine {
  std::string_view text;
  int end;  // 0 none, 1 LF, 2 CR LF, 3 CR, 4 CR CR LF
};

inline std::vector<RefLine> RefSplitLines(std::string_view bytes) {
  std::vector<RefLine> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c != '\n' && c != '\r') {
      ++i;
      continue;
    }
    const std::string_view text = bytes.substr(start, i - start);
    if (c == '\n') {
      lines.push_back({text, 1});
      i += 1;
    } else if (bytes.substr(i, 2) == "\r\n") {
      lines.push_back({text, 2});
      i += 2;
    } else if (bytes.substr(i, 3) == "\r\r\n") {
      lines.push_back({text, 4});
      i += 3;
    } else {
      lines.push_back({text, 3});
      i += 1;
    }
    start = i;
  }
  if (start < bytes.size()) lines.push_back({bytes.substr(start), 0});
  return lines;
}

inline std::vector<std::string_view> RefWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
    const std::size_t start = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) > 32) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// A decimal number as (negative, significant digits, exponent of the first
// digit); false when the text is no decimal number. Zero has no digits.
struct RefNumber {
  bool negative = false;
  std::string digits;
  long long exponent = 0;
};

inline bool RefParseNumber(std::string_view text, RefNumber& number) {
  number = RefNumber{};
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
  std::string all;
  long long pointAt = -1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      all += c;
    } else if ((c == '.' || c == ',') && pointAt < 0) {
      pointAt = static_cast<long long>(all.size());
    } else {
      break;
    }
  }
  if (all.empty()) return false;
  if (pointAt < 0) pointAt = static_cast<long long>(all.size());
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    for (; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      if (exponent < 100000000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return false;
  std::size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) {
    number.negative = false;  // -0 is 0
    return true;
  }
  const std::size_t last = all.find_last_not_of('0');
  number.digits = all.substr(first, last - first + 1);
  number.exponent = pointAt - static_cast<long long>(first) + exponent;
  return true;
}

inline int RefCompare(const RefNumber& a, const RefNumber& b) {
  const bool zeroA = a.digits.empty();
  const bool zeroB = b.digits.empty();
  if (zeroA && zeroB) return 0;
  const int signA = zeroA ? 0 : (a.negative ? -1 : 1);
  const int signB = zeroB ? 0 : (b.negative ? -1 : 1);
  if (signA != signB) return signA < signB ? -1 : 1;
  int magnitude = 0;
  if (a.exponent != b.exponent) {
    magnitude = a.exponent < b.exponent ? -1 : 1;
  } else {
    const int c = a.digits.compare(b.digits);
    magnitude = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return signA < 0 ? -magnitude : magnitude;
}

inline std::string RefLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

inline bool RefIsInteger(std::string_view text) {
  std::size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

inline bool RefIsKeywordLine(std::string_view text) {
  const std::vector<std::string_view> words = RefWords(text);
  if (words.size() == 1) {
    for (const char* k : {"nodes", "end", "skeleton", "triangles", "vertexanimation"}) {
      if (words[0] == k) return true;
    }
    return false;
  }
  return words.size() == 2 && (words[0] == "time" || words[0] == "version") &&
         RefIsInteger(words[1]);
}

// The first word a linked vertex line may get: its heaviest link's node, or
// empty when the words hold no complete link.
inline std::string_view RefHeaviestLink(const std::vector<std::string_view>& words) {
  if (words.size() < 12 || !RefIsInteger(words[9])) return {};
  long long declared = 0;
  for (const char c : words[9]) {
    if (c >= '0' && c <= '9' && declared <= 2147483647) declared = declared * 10 + (c - '0');
  }
  // Past 32 bits the number is no count (rigport's integer rule gives 0).
  if (declared <= 0 || words[9][0] == '-' || declared > 2147483647) return {};
  const std::size_t links =
      std::min<std::size_t>(static_cast<std::size_t>(declared), (words.size() - 10) / 2);
  std::string_view best;
  RefNumber bestWeight;
  bool have = false;
  for (std::size_t k = 0; k < links; ++k) {
    RefNumber weight;
    if (!RefParseNumber(words[11 + 2 * k], weight)) continue;
    if (!have || RefCompare(weight, bestWeight) > 0) {
      bestWeight = weight;
      best = words[10 + 2 * k];
      have = true;
    }
  }
  if (!have && links > 0) best = words[10];
  return best;
}

// Empty when out keeps the promise for in; else what breaks it.
inline std::string FixPromiseBroken(std::string_view in, std::string_view out, bool bindFromLinks) {
  const std::vector<RefLine> a = RefSplitLines(in);
  const std::vector<RefLine> b = RefSplitLines(out);
  if (a.size() != b.size()) {
    return "line count " + std::to_string(a.size()) + " became " + std::to_string(b.size());
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string where = "line " + std::to_string(i + 1) + ": ";
    const bool last = i + 1 == a.size();
    const int wantEnd = last && a[i].end == 0 ? 0 : 2;
    if (b[i].end != wantEnd) return where + "line end " + std::to_string(b[i].end);
    const std::vector<std::string_view> wa = RefWords(a[i].text);
    const std::vector<std::string_view> wb = RefWords(b[i].text);
    if (wa.size() != wb.size()) return where + "word count changed";
    // A keyword line in its normal form has no blank around it.
    const std::string_view t = b[i].text;
    const bool keyword = RefIsKeywordLine(t) && !t.empty() &&
                         static_cast<unsigned char>(t.front()) > 32 &&
                         static_cast<unsigned char>(t.back()) > 32;
    for (std::size_t k = 0; k < wa.size(); ++k) {
      if (wa[k] == wb[k]) continue;
      RefNumber x, y;
      if (RefParseNumber(wa[k], x) && RefParseNumber(wb[k], y) && RefCompare(x, y) == 0) continue;
      if (keyword && RefLower(wa[k]) == RefLower(wb[k])) continue;
      // The node of the line's heaviest link, as OUT writes the line (its
      // words equal IN's in value; a count written 1e1 is 10 there).
      if (bindFromLinks && k == 0 && !RefHeaviestLink(wb).empty() && wb[0] == RefHeaviestLink(wb)) {
        continue;
      }
      return where + "word '" + std::string(wa[k]) + "' became '" + std::string(wb[k]) + "'";
    }
    if (a[i].text == b[i].text) continue;
    if (keyword) {
      // Its words are IN's by value (checked above): a number in it may have
      // lost its exponent, so the normal form is built from OUT's words.
      std::string joined;
      for (const std::string_view w : wb) {
        if (!joined.empty()) joined += ' ';
        joined += RefLower(w);
      }
      if (b[i].text != joined) return where + "keyword line not in its normal form";
      continue;
    }
    bool plain = true;
    for (const char c : a[i].text) {
      plain &= static_cast<unsigned char>(c) >= 32 && c != 'e' && c != 'E';
    }
    std::size_t p = a[i].text.find_first_not_of(' ');
    const bool letterFirst =
        p != std::string_view::npos && ((a[i].text[p] >= 'a' && a[i].text[p] <= 'z') ||
                                        (a[i].text[p] >= 'A' && a[i].text[p] <= 'Z'));
    const bool linked = bindFromLinks && !RefHeaviestLink(wb).empty();
    if (plain && !letterFirst && !linked) return where + "a line that needed no change changed";
  }
  return {};
}

}  // namespace rigport::fuzz
