#include "text/Lines.hpp"

#include <emmintrin.h>

#include <cstring>

#include "run/Files.hpp"

namespace rigport {

TextFile OpenTextFile(const std::string& path, std::uint32_t site) {
  TextFile file;
  file.name = path;
  file.data = ReadWholeFile(path, site);
  return file;
}

TextFile TextFileFromBytes(std::string name, std::string_view data) {
  TextFile file;
  file.name = std::move(name);
  file.data = FileBytes(data);
  return file;
}

namespace {

// The first CR in [p, end), or nullptr: 32 bytes a step, then 16, while
// they remain. Inline, as lines are short and a library call costs as much
// as the search.
const char* FindCarriageReturn(const char* p, const char* end) {
  const __m128i cr = _mm_set1_epi8('\r');
  for (; end - p >= 32; p += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, cr))) |
                           static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, cr))) << 16;
    if (found != 0) return p + __builtin_ctz(found);
  }
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr));
    if (found != 0) return p + __builtin_ctz(static_cast<unsigned>(found));
  }
  for (; p < end; ++p) {
    if (*p == '\r') return p;
  }
  return nullptr;
}

}  // namespace

bool ReadLine(TextFile& file, std::string_view& line) {
  const std::size_t size = file.data.size();
  if (file.pos >= size) {
    line = std::string_view();
    return false;
  }
  const char* start = file.data.data() + file.pos;
  const char* cr = FindCarriageReturn(start, file.data.data() + size);
  std::size_t length = cr ? static_cast<std::size_t>(cr - start) : size - file.pos;
  line = std::string_view(start, length < kMaxLine ? length : kMaxLine);
  file.pos += length;
  if (cr) {
    ++file.pos;
    if (file.pos < size && file.data[file.pos] == '\n') ++file.pos;
  }
  ++file.lineNumber;
  return true;
}

namespace {

template <typename IsDelimiter>
std::string_view FieldWhere(std::string_view text, std::size_t n, IsDelimiter isDelimiter) {
  std::size_t i = 0;
  const std::size_t size = text.size();
  for (std::size_t field = 1;; ++field) {
    while (i < size && isDelimiter(text[i])) ++i;
    if (i == size) return {};
    const std::size_t start = i;
    while (i < size && !isDelimiter(text[i])) ++i;
    if (field == n) return text.substr(start, i - start);
  }
}

}  // namespace

std::string_view FieldAt(std::string_view text, std::string_view delimiters, std::size_t n) {
  if (n == 0) return {};
  if (delimiters.size() == 1) {
    // The readers' and the material list's case: one comparison per character.
    const char delimiter = delimiters[0];
    return FieldWhere(text, n, [delimiter](char c) { return c == delimiter; });
  }
  return FieldWhere(text, n,
                    [delimiters](char c) { return delimiters.find(c) != std::string_view::npos; });
}

namespace {

// Position of the first c in data[i, size), or size. Eight bytes at a time
// while eight remain (never reading past size): a byte equal to c becomes
// zero, and the lowest flagged zero byte is the first match.
std::size_t FindByte(const char* data, std::size_t i, std::size_t size, char c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    word ^= pattern;
    const std::uint64_t zeros = (word - kOnes) & ~word & kHighs;
    if (zeros != 0) return i + static_cast<std::size_t>(__builtin_ctzll(zeros)) / 8;
  }
  while (i < size && data[i] != c) ++i;
  return i;
}

}  // namespace

void SplitFields(std::string_view text, char delimiter, std::string_view* fields,
                 std::size_t count) {
  std::size_t i = 0;
  const std::size_t size = text.size();
  const char* data = text.data();
  std::size_t k = 0;
  for (; k < count; ++k) {
    while (i < size && data[i] == delimiter) ++i;
    if (i == size) break;
    std::size_t start = i;
    i = FindByte(data, i + 1, size, delimiter);
    fields[k] = std::string_view(data + start, i - start);
  }
  for (; k < count; ++k) fields[k] = std::string_view();
}

}  // namespace rigport
