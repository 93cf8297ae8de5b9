// The readers' data lines in one scan: field 1 as text, the next fields by
// ParseReal, in batches (ParseRealFast.hpp says why the results are the
// full rules').
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>

#include "text/Lines.hpp"
#include "text/Numbers.hpp"
#include "text/ParseRealFast.hpp"
#include "text/ParseRealSteps.hpp"

namespace rigport {
namespace {

// The fields from k on by the full rules' entries, p at the space after
// field k + 1 or at end, and what ParseRealFields tells at its end: kept
// apart so that the six-decimal loop holds nothing across a call.
[[gnu::noinline]] std::string_view FinishFields(std::string_view first, const char* p,
                                                const char* end, bool wide, float* values,
                                                std::size_t k, std::size_t count,
                                                FieldsSeen* seen) {
  if (wide) {
    for (; k < count && p != end; ++k) {
      // p is at the space after a field, and the trimmed line ends with a
      // byte that is not blank: the next field starts before end.
      ++p;
      while (*p == ' ') ++p;
      PendingReal pending;
      p = ParseRealFieldWide(p, end, pending);
      values[k] = ScaleByPowerOfTen(pending.accumulator, pending.fraction);
    }
  } else {
    // Near the buffer's ends: field by field through the full rules.
    for (; k < count; ++k) {
      while (p < end && *p == ' ') ++p;
      if (p == end) break;
      const char* const start = p;
      while (p < end && *p != ' ') ++p;
      values[k] =
          ParseRealChecked(std::string_view(start, static_cast<std::size_t>(p - start)), 0.0f)
              .value;
    }
  }
  if (seen != nullptr) {
    seen->found = k;
    seen->rest = std::string_view(p, static_cast<std::size_t>(end - p));
  }
  // A missing field is empty text: 0.
  for (; k < count; ++k) values[k] = 0.0f;
  return first;
}

}  // namespace

std::string_view ParseRealFields(std::string_view line, std::string_view buffer, float* values,
                                 std::size_t count, FieldsSeen* seen) {
  const std::string_view text = Trim(line);
  const char* p = text.data();
  const char* const end = p + text.size();
  // The six-decimal shape also needs a blank after the trimmed line: not so
  // only in a line cut at 255 characters.
  const bool wide = !text.empty() && text.data() - buffer.data() >= kWideReach &&
                    buffer.data() + buffer.size() - end >= kWideReach && IsBlank(*end);
  // Trimmed: the first field starts at the first byte. Its length varies
  // from line to line, so a byte loop would miss its exit most times.
  if (wide) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned spaces =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
    const std::size_t left = static_cast<std::size_t>(end - p);
    const unsigned pastLine = left >= 16 ? 0u : ~0u << left;
    p += std::countr_zero(spaces | pastLine | 0x10000u);
  }
  while (p < end && *p != ' ') ++p;
  const std::string_view first(text.data(), static_cast<std::size_t>(p - text.data()));
  std::size_t k = 0;
  if (wide) {
    // The usual fields in one loop without calls; the first of another
    // shape, and all after it, go to the wide scan.
    while (k < count && p != end) {
      const char* start = p + 1;
      while (*start == ' ') ++start;
      const char* const next = ParseSixDecimalField(start, values[k]);
      if (next == nullptr || (*next != ' ' && next != end)) break;
      p = next;
      ++k;
    }
    if (k == count || p == end) {
      if (seen != nullptr) {
        seen->found = k;
        seen->rest = std::string_view(p, static_cast<std::size_t>(end - p));
      }
      for (; k < count; ++k) values[k] = 0.0f;
      return first;
    }
  }
  return FinishFields(first, p, end, wide, values, k, count, seen);
}

bool ReadFieldsLineSlowly(TextFile& file, float* values, std::size_t count, FieldsLine& out) {
  if (!ReadLine(file, out.line)) return false;
  out.first = ParseRealFields(out.line, file.data, values, count, &out.seen);
  return true;
}

bool ReadFieldsLine(LineList& list, float* values, std::size_t count, FieldsLine& out) {
  if (!ReadLine(list, out.line)) return false;
  if (!list.numbers) {
    // Field 1, as ParseRealFields splits it: FieldAt(Trim(line), ' ', 1),
    // inline, as a tool asks it of every data line.
    const std::string_view text = Trim(out.line);
    std::size_t end = 0;
    while (end < text.size() && text[end] != ' ') ++end;
    out.first = end == 0 ? std::string_view() : text.substr(0, end);
    out.seen = {};
    std::fill_n(values, count, 0.0f);
    return true;
  }
  out.first = ParseRealFields(out.line, ReachOf(list, out.line), values, count, &out.seen);
  return true;
}

bool FinishFieldsLine(TextFile& file, float* values, std::size_t count, FieldsLine& out,
                      const char* line, std::size_t firstLength, const char* p, std::size_t k) {
  // The line's end, from p on. A line longer than 255 characters is cut:
  // read as ReadLine reads it.
  const char* const data = file.data.data();
  const char* const cr = *p == '\r' ? p : FindCarriageReturn(p, data + file.data.size());
  if (cr == nullptr || cr - line > static_cast<std::ptrdiff_t>(kMaxLine)) {
    return ReadFieldsLineSlowly(file, values, count, out);
  }
  out.line = std::string_view(line, static_cast<std::size_t>(cr - line));
  out.first = std::string_view(line, firstLength);
  file.pos = static_cast<std::size_t>(cr + 1 - data);
  if (data[file.pos] == '\n') ++file.pos;
  ++file.lineNumber;
  // The rest of the line as ParseRealFields takes it, trimmed.
  const char* end = cr;
  while (end > p && IsBlank(end[-1])) --end;
  FinishFields(out.first, p, end, true, values, k, count, &out.seen);
  return true;
}

}  // namespace rigport
