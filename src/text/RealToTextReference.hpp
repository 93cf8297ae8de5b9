// RealToText by the procedure itself: every step in x87 extended precision,
// one operation at a time. The fast path in RealToText.cpp must give the same
// text for every value; tools/RealToTextCheck.cpp holds it to that.
#pragma once

#include <cstddef>

namespace rigport {

// Writes the text of value into out (kNumberTextCapacity bytes) and returns
// its length; the same contract as RealToText.
std::size_t RealToTextReference(long double value, char* out);

// Step 4's rounding term: 0.5 divided by ten fourteen times, each quotient
// rounded to extended. It comes out one unit in the last place below the
// extended value nearest to 5e-15, which is why it is formed this way and not
// written as a literal.
inline long double RoundingTerm() {
  long double r = 0.5L;
  for (int i = 0; i < 14; ++i) r /= 10.0L;
  return r;
}

}  // namespace rigport
