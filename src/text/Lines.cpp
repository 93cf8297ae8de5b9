#include "text/Lines.hpp"

#include <cstring>

#include "base/Files.hpp"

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
