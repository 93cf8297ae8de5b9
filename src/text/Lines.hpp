// Lines and fields: how every text input is cut up.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/Files.hpp"

namespace rigport {

inline constexpr std::size_t kMaxLine = 255;

// A text file held whole in memory, read line by line.
struct TextFile {
  std::string name;
  FileBytes data;
  std::size_t pos = 0;
  std::uint32_t lineNumber = 0;  // lines read so far
};

// Reads the whole file (the error stop on any failure).
TextFile OpenTextFile(BlockPool& blocks, const std::string& path, std::uint32_t site);
// A file over bytes already in memory, read where they are: they must
// outlive it.
TextFile TextFileView(std::string name, std::string_view bytes);
// A file made from a copy of bytes in a block of its own, which ends where
// they end (tests, fuzzing: a read past the end is then an overrun).
TextFile TextFileFromBytes(BlockPool& blocks, std::string name, std::string_view data);

// Lines given one by one instead of a file's bytes: a tool's own reading of
// a file, whose lines stand in for the lines rigport cuts at CR. The
// readers go through them as through a TextFile (ReadLine and
// ReadFieldsLine have forms for both): pos is the next line's index.
struct LineList {
  std::string name;
  std::span<const std::string_view> lines;
  // The bytes most lines lie in (the file's): a line inside them is parsed
  // as a file's line is, reading around it; empty for none.
  std::string_view bytes;
  std::size_t pos = 0;
  std::uint32_t lineNumber = 0;  // lines read so far
};

inline bool ReadLine(LineList& list, std::string_view& line) {
  if (list.pos >= list.lines.size()) {
    line = std::string_view();
    return false;
  }
  const std::string_view text = list.lines[list.pos++];
  line = text.size() > kMaxLine ? text.substr(0, kMaxLine) : text;
  ++list.lineNumber;
  return true;
}

inline bool AtEnd(const LineList& list) {
  return list.pos >= list.lines.size();
}

// The buffer a line of the list may be read around in: the list's bytes
// when it lies in them, else the line alone.
inline std::string_view ReachOf(const LineList& list, std::string_view line) {
  const auto begin = reinterpret_cast<std::uintptr_t>(list.bytes.data());
  const auto at = reinterpret_cast<std::uintptr_t>(line.data());
  if (at >= begin && at + line.size() <= begin + list.bytes.size()) return list.bytes;
  return line;
}

// The first CR in [p, end), or nullptr: 32 bytes a step, then 16, while
// they remain. Inline, with ReadLine: lines are short, and a call costs as
// much as the search.
inline const char* FindCarriageReturn(const char* p, const char* end) {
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

// Next line: up to the next CR, at most 255 characters, CR and a following LF
// consumed. A LF alone ends nothing. Returns false, with an empty line, once the
// end of the file has been reached; a last line without CR is returned normally.
inline bool ReadLine(TextFile& file, std::string_view& line) {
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

inline bool AtEnd(const TextFile& file) {
  return file.pos >= file.data.size();
}

inline bool LineIs(std::string_view line, std::string_view keyword) {
  return line == keyword;
}

// Blank: any byte from 0 to 32.
inline bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}
inline std::string_view Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The n-th field (from 1) of text, fields being maximal runs of characters
// other than delimiter; empty when there are fewer than n fields or n is 0.
// The system's delimiter sets are one character each: the space, the double
// quote and "|".
std::string_view FieldAt(std::string_view text, char delimiter, std::size_t n);

// The first fields of text split at one delimiter, in one pass: fields[k] is
// FieldAt(text, delimiter, k + 1); fields past the last are empty.
void SplitFields(std::string_view text, char delimiter, std::string_view* fields,
                 std::size_t count);

}  // namespace rigport
