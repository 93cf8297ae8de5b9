// Numbers for the SMD files rigkit import writes: the shortest plain decimal
// (digits, at most one point, a minus sign, never an exponent) that
// rigport's own parser (ParseReal, text/Numbers.hpp) reads back as exactly
// the float given, bit for bit. rigport rounds after every digit, so the
// nearest decimal of a float is not always the one it reads back as that
// float, and the text is searched for: the accumulator the last step needs,
// then digits that lead to it; the parser confirms the result.
#pragma once

#include <string>

namespace rigport {

// Not every float can be read so: rigport's rounding after every digit skips
// some (6.77499962, 0x40D8CCCC, is one). So a number to be written is first
// moved to the nearest float that can, which is almost always itself or its
// neighbour.
struct RigportNumber {
  float value;       // the float rigport reads from text
  std::string text;  // the shortest text it reads as value
};

// value must be finite. 0 gives "0", -0 gives "-0".
RigportNumber NearestRigportNumber(float value);

// The same by its steps, slowly (RigportNumberTextReference.cpp): what the
// checks hold NearestRigportNumber to, text for text.
RigportNumber NearestRigportNumberReference(float value);

}  // namespace rigport
