#include "kit/gltf/GltfSmdReading.hpp"

#include <algorithm>
#include <cmath>

#include "kit/smd/NearestFloat.hpp"
#include "text/ParseRealFast.hpp"

namespace rigport {
namespace {

// Word k of a line, or empty.
std::string_view WordOf(std::string_view text, std::size_t k) {
  std::size_t i = 0;
  for (std::size_t n = 0;; ++n) {
    while (i < text.size() && IsBlankByte(text[i])) ++i;
    if (i == text.size()) return {};
    const std::size_t start = i;
    while (i < text.size() && !IsBlankByte(text[i])) ++i;
    if (n == k) return text.substr(start, i - start);
  }
}

void SetPose(const float (&v)[6], double scale, std::uint32_t line, PoseValues& pose) {
  static const char* const kWhat[3] = {"position x", "position y", "position z"};
  for (int k = 0; k < 3; ++k) pose.translation[k] = Scaled(v[k], scale, line, kWhat[k]);
  StoreQuaternion(QuaternionFromSmdAngles({v[3], v[4], v[5]}), pose.rotation);
  std::copy(v + 3, v + 6, pose.angles);
}

// NearestOfDigits (kit/smd/NearestFloat.hpp) of two six-decimal fields at
// once, the same operations lane by lane: the digits w = I * 10^6 + F (below
// 10^9, so exact as int32 and as double), d = w / 10^6 rounded once, the
// midpoint test on d's bits (a zero w gives d = 0, never a midpoint), d
// rounded to float and the sign put on by its bit, -0 included. False when
// either d is a float midpoint, which the full reading then decides.
bool NearestOfSixDecimalPair(const SixDecimalTables& t, const SixDecimalDigits& a,
                             const SixDecimalDigits& b, float* out) {
  // The 32-bit lanes I and F of a, then of b.
  const __m128i halves =
      _mm_madd_epi16(_mm_packs_epi32(SixDecimalGroups(t, a.digits), SixDecimalGroups(t, b.digits)),
                     Load16(t.halves));
  const __m128i w = _mm_shuffle_epi32(
      _mm_add_epi64(_mm_mul_epu32(halves, Load16(t.million)), _mm_srli_epi64(halves, 32)), 0x08);
  const __m128d d = _mm_div_pd(_mm_cvtepi32_pd(w), _mm_set1_pd(kPowersOfTen[6]));
  const __m128i low = _mm_and_si128(_mm_castpd_si128(d), _mm_set1_epi64x(0x1FFFFFFF));
  const __m128i midpoint = _mm_cmpeq_epi32(low, _mm_set1_epi64x(0x10000000));
  if ((_mm_movemask_ps(_mm_castsi128_ps(midpoint)) & 0b0101) != 0) return false;
  const __m128i signs = _mm_cvtsi64_si128(static_cast<long long>(a.minus << 31 | b.minus << 63));
  const __m128 f = _mm_xor_ps(_mm_cvtpd_ps(d), _mm_castsi128_ps(signs));
  _mm_storel_pi(reinterpret_cast<__m64*>(out), f);
  return true;
}

}  // namespace

[[noreturn]] void RefuseExport(std::uint32_t line, std::string message) {
  throw ExportRefusal{line, std::move(message)};
}

std::string QuotedWord(const WordPlace& at, std::size_t k, std::string_view word) {
  if (at.written != nullptr && at.line < at.written->LineCount()) {
    const std::string_view written = WordOf(at.written->Text(at.line), k);
    if (!written.empty()) word = written;
  }
  constexpr std::size_t kShown = 40;
  std::string out = "\"";
  out.append(word.substr(0, kShown));
  if (word.size() > kShown) out += "...";
  return out + "\"";
}

NodeIndex::NodeIndex(std::span<const SmdNode> nodes) {
  const std::size_t denseLimit = 4 * nodes.size() + 64;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].numberValid) continue;
    const std::int32_t number = nodes[i].number;
    if (number >= 0 && static_cast<std::size_t>(number) < denseLimit) {
      if (dense_.size() <= static_cast<std::size_t>(number)) {
        dense_.resize(static_cast<std::size_t>(number) + 1, -1);
      }
      if (dense_[static_cast<std::size_t>(number)] < 0) {
        dense_[static_cast<std::size_t>(number)] = static_cast<std::int32_t>(i);
      }
    } else {
      sparse_.emplace(number, static_cast<std::uint32_t>(i));
    }
  }
}

std::int32_t NodeIndex::FindSparse(std::int32_t number) const {
  const auto it = sparse_.find(number);
  return it == sparse_.end() ? -1 : static_cast<std::int32_t>(it->second);
}

float ReadNumber(const LineWords& words, std::size_t k, const WordPlace& at, const char* what) {
  float value = 0;
  switch (ReadNearestFloat(words[k], value)) {
    case NumberRead::Ok:
      return value;
    case NumberRead::NotANumber:
      RefuseExport(at.line, std::string("the ") + what + " " + QuotedWord(at, k, words[k]) +
                                " is no decimal number");
    case NumberRead::TooLarge:
      break;
  }
  RefuseExport(at.line, std::string("the ") + what + " " + QuotedWord(at, k, words[k]) +
                            " is beyond the float range");
}

float ScaledOtherwise(float value, double scale, std::uint32_t line, const char* what) {
  float out = 0;
  if (!ScaleToNearestFloat(value, scale, out)) {
    RefuseExport(line, std::string("the ") + what + " goes beyond the float range once scaled");
  }
  return out;
}

void RefuseNodeWord(std::string_view word, std::size_t k, IntegerWord number, const WordPlace& at,
                    const char* what) {
  if (!number.valid) {
    RefuseExport(at.line,
                 std::string("the ") + what + " " + QuotedWord(at, k, word) + " is no integer");
  }
  RefuseExport(at.line, std::string("the ") + what + " " + std::to_string(number.value) +
                            " names no node of the node list");
}

void StoreQuaternion(Quaternion q, float out[4]) {
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  out[0] = static_cast<float>(q.x / n);
  out[1] = static_cast<float>(q.y / n);
  out[2] = static_cast<float>(q.z / n);
  out[3] = static_cast<float>(q.w / n);
}

bool ScanPlainFields(std::string_view text, std::string_view buffer, std::string_view& first,
                     float* values, int count, bool& more) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool wide =
      p - buffer.data() >= kWideReach && buffer.data() + buffer.size() - end >= kWideReach;
  while (p < end && IsBlankByte(*p)) ++p;
  const char* word = p;
  // The first word (a node number, mostly) by one 16-byte look where it can:
  // BlankAt stops at a blank or a byte of 128 and up, which only the loop
  // takes as part of a word.
  const char* wordEnd = wide ? p + BlankAt(SixDecimal(), p) : p;
  if (wordEnd >= end) {
    p = end;
  } else if (wordEnd > p && IsBlankByte(*wordEnd)) {
    p = wordEnd;
  } else {
    while (p < end && !IsBlankByte(*p)) ++p;
  }
  if (p == word) return false;
  first = std::string_view(word, static_cast<std::size_t>(p - word));
  int k = 0;
  // Two six-decimal fields a step, each after one space, as rigport's line
  // reader takes them; any other shape is left to the loop after this one.
  while (wide && count - k >= 2 && *p == ' ' && p[1] > ' ') {
    const SixDecimalTables& t = SixDecimal();
    const SixDecimalDigits a = ReadSixDecimalDigits(t, p + 1);
    if (*a.end != ' ' || a.end[1] <= ' ') break;
    const SixDecimalDigits b = ReadSixDecimalDigits(t, a.end + 1);
    if (static_cast<unsigned char>(*b.end) > 32 ||
        _mm_movemask_epi8(_mm_or_si128(a.check, b.check)) != 0) {
      break;
    }
    if (!NearestOfSixDecimalPair(t, a, b, values + k)) break;
    k += 2;
    p = b.end;
  }
  for (; k < count; ++k) {
    while (p < end && IsBlankByte(*p)) ++p;
    if (p == end) return false;
    const char* next = wide ? ReadSixDecimalNearestAt(p, values[k]) : nullptr;
    if (next == nullptr) next = ReadPlainFloatFastAt(p, end, values[k]);
    if (next == nullptr) return false;
    p = next;
  }
  while (p < end && IsBlankByte(*p)) ++p;
  more = p != end;
  return true;
}

bool ReadPoseLine(const SmdDocument& doc, const SmdDocument* written, std::uint32_t line,
                  const NodeIndex& index, double scale, LineWords& words, PoseValues& pose) {
  std::string_view first;
  float v[6];
  bool more = false;
  if (ScanPlainFields(doc.Text(line), doc.bytes, first, v, 6, more)) {
    // Fields after the seventh are no part of a pose.
    pose.node = NodeNamed(first, 0, index, WordPlace{written, line}, "pose line's node");
    SetPose(v, scale, line, pose);
    return true;
  }
  words.Split(doc.Text(line));
  if (words.Count() == 0) return false;
  if (words.Count() < 7) {
    RefuseExport(
        line, "a pose line needs 7 fields (node, position x y z, rotation x y z); this one has " +
                  std::to_string(words.Count()));
  }
  const WordPlace at{written, line};
  pose.node = NodeNamed(words[0], 0, index, at, "pose line's node");
  static const char* const kWhat[6] = {"position x", "position y", "position z",
                                       "rotation x", "rotation y", "rotation z"};
  for (int k = 0; k < 6; ++k) v[k] = ReadNumber(words, 1 + k, at, kWhat[k]);
  SetPose(v, scale, line, pose);
  return true;
}

}  // namespace rigport
