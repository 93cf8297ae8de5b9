// Lines and fields: how every text input is cut up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/Files.hpp"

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
TextFile OpenTextFile(const std::string& path, std::uint32_t site);
// A file made from bytes already in memory (tests, fuzzing).
TextFile TextFileFromBytes(std::string name, std::string_view data);

// Next line: up to the next CR, at most 255 characters, CR and a following LF
// consumed. A LF alone ends nothing. Returns false, with an empty line, once the
// end of the file has been reached; a last line without CR is returned normally.
bool ReadLine(TextFile& file, std::string_view& line);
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

// The n-th field (from 1) of text, fields being maximal runs of characters not
// in delimiters; empty when there are fewer than n fields or n is 0.
std::string_view FieldAt(std::string_view text, std::string_view delimiters, std::size_t n);

// The first fields of text split at one delimiter, in one pass: fields[k] is
// FieldAt(text, delimiter, k + 1); fields past the last are empty.
void SplitFields(std::string_view text, char delimiter, std::string_view* fields,
                 std::size_t count);

}  // namespace rigport
