// Numbers for the SMD files rigkit import writes: the shortest plain decimal
// (digits, at most one point, a minus sign, never an exponent) that
// rigport's own parser (ParseReal, text/Numbers.hpp) reads back as exactly
// the float given, bit for bit. rigport rounds after every digit, so the
// nearest decimal of a float is not always the one it reads back as that
// float: each candidate is parsed and kept only when it comes back exact.
#pragma once

#include <string>

namespace rigport {

// value must be finite. "0" for +0, "-0" for -0.
std::string RigportNumberText(float value);

}  // namespace rigport
