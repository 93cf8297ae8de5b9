// The readers' data lines in one scan: field 1 as text, the next fields by
// ParseReal, in batches (ParseRealFast.hpp says why the results are the
// full rules').
#include <emmintrin.h>

#include <bit>
#include <cstddef>

#include "text/Lines.hpp"
#include "text/Numbers.hpp"
#include "text/ParseRealFast.hpp"
#include "text/ParseRealSteps.hpp"

namespace rigport {

std::string_view ParseRealFields(std::string_view line, std::string_view buffer, float* values,
                                 std::size_t count, FieldsSeen* seen) {
  const std::string_view text = Trim(line);
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool wide = !text.empty() && text.data() - buffer.data() >= kWideReach &&
                    buffer.data() + buffer.size() - end >= kWideReach;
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
    // Fields are scanned in batches and scaled after each: a scaling waits
    // for a long chain of digit work, and kept apart the chains of several
    // fields overlap.
    constexpr std::size_t kBatch = 8;
    PendingReal pending[kBatch];
    for (bool more = true; more && k < count;) {
      const std::size_t batch = k;
      const std::size_t batchEnd = count - k < kBatch ? count : k + kBatch;
      for (; k < batchEnd; ++k) {
        if (p == end) {
          more = false;
          break;
        }
        // p is at the space after a field, and the trimmed line ends with
        // a byte that is not blank: the next field starts before end.
        ++p;
        while (*p == ' ') ++p;
        p = ParseRealFieldWide(p, end, pending[k - batch]);
      }
      if (k == batch) break;
      // Step 4 for the batch. Fields mostly have as many decimals as the
      // first: its power of ten is loaded once.
      const unsigned usual = pending[0].fraction;
      const long double usualScale = kNegativePowersOfTen.value[usual];
      for (std::size_t i = batch; i < k; ++i) {
        const PendingReal& field = pending[i - batch];
        const long double scale =
            field.fraction == usual ? usualScale : kNegativePowersOfTen.value[field.fraction];
        values[i] = static_cast<float>(static_cast<long double>(field.accumulator) * scale);
      }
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

}  // namespace rigport
