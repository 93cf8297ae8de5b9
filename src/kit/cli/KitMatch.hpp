// rigkit match MODEL ANIMATION...: whether each animation was made for the
// model's skeleton (the same nodes, names and parents, in the same order).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rigport {

struct MatchOptions {
  std::string model;
  std::vector<std::string> animations;
};

// One line per animation on out: "ANIM: matches MODEL (N nodes)" or
// "ANIM: differs from MODEL: ..." naming the first differing node. Returns 0
// when every animation matches, 1 when one differs, 2 when a file cannot be
// read or holds no node list (named on err; the others are still compared).
int RunMatch(const MatchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace rigport
