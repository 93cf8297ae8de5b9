// The system's own number parsers. Neither reports bad text; each yields a
// defined value instead. ParseReal's full rules are in ParseReal.cpp, the
// fast shapes and why they agree with them in ParseRealFast.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/Lines.hpp"

namespace rigport {

struct ParsedReal {
  float value;
  bool valid;  // false when the text was not a plain decimal number (fallback used)
};

// Decimal text to a 4-byte float, the accumulator rounded to float after every
// digit; the empty text gives 0, invalid text the fallback.
ParsedReal ParseRealChecked(std::string_view text, float fallback);
inline float ParseReal(std::string_view text, float fallback) {
  return ParseRealChecked(text, fallback).value;
}

// Integer text ("$" hexadecimal, "%" binary) to a 32-bit integer; invalid text gives 0.
std::int32_t ParseInteger(std::string_view text);

// ParseInteger, and whether the text is an integer by its rules at all.
struct ParsedInteger {
  std::int32_t value;
  bool valid;
};
ParsedInteger ParseIntegerChecked(std::string_view text);

// ParseInteger of a field that lies in buffer, all of which may be read:
// one to three decimal digits (a node number) inline, up to eight together
// without a loop, anything else by the rules.
std::int32_t ParseIntegerFieldWide(std::string_view field, std::string_view buffer);
inline std::int32_t ParseIntegerField(std::string_view field, std::string_view buffer) {
  const std::size_t n = field.size();
  if (n - 1 < 3) {
    const unsigned first = static_cast<unsigned char>(field[0]) - unsigned{'0'};
    const unsigned second = n > 1 ? static_cast<unsigned char>(field[1]) - unsigned{'0'} : 0;
    const unsigned third = n > 2 ? static_cast<unsigned char>(field[2]) - unsigned{'0'} : 0;
    if (((first > 9) | (second > 9) | (third > 9)) == 0) {
      const unsigned two = first * 10 + second;
      return static_cast<std::int32_t>(n == 1 ? first : n == 2 ? two : two * 10 + third);
    }
  }
  return ParseIntegerFieldWide(field, buffer);
}

// A data line of the SMD readers in one scan: the line trimmed and split at
// spaces, field 1 returned as text and the next `count` fields parsed by
// ParseReal with fallback 0 into values (a missing field gives 0), the same
// results as Trim, SplitFields and ParseReal. The line lies in buffer, all
// of which may be read: bytes around the line are read but never used.
// What ParseRealFields saw past field 1: how many of the `count` fields the
// line has, and the text after the last of them (empty when nothing follows).
struct FieldsSeen {
  std::size_t found = 0;
  std::string_view rest;
};
std::string_view ParseRealFields(std::string_view line, std::string_view buffer, float* values,
                                 std::size_t count, FieldsSeen* seen = nullptr);

// ReadFieldsLine (ParseRealFast.hpp, inline in the readers' loops) reads
// the next line of a file as ReadLine reads it and parses it as
// ParseRealFields does: the usual lines of six-decimal numbers in one pass
// with the search for their end. False, with nothing read, at the end of
// the file. What it gives:
struct FieldsLine {
  std::string_view line;   // as ReadLine gives it
  std::string_view first;  // field 1, as ParseRealFields returns it
  FieldsSeen seen;
};
// Its rest, out of line: a line of another shape from its start; a line
// whose fields from k on are not six-decimal ones, or which goes on past
// them, from the blank at p after the last field read.
bool ReadFieldsLineSlowly(TextFile& file, float* values, std::size_t count, FieldsLine& out);
// ReadFieldsLine over a LineList: the next line as ReadLine gives it,
// parsed by ParseRealFields.
bool ReadFieldsLine(LineList& list, float* values, std::size_t count, FieldsLine& out);
bool FinishFieldsLine(TextFile& file, float* values, std::size_t count, FieldsLine& out,
                      const char* line, std::size_t firstLength, const char* p, std::size_t k);

}  // namespace rigport
