// Whether an animation's node list is the model's: the same number of nodes,
// the same names in the same order and the same parents, as each file writes
// them (names byte for byte, parents as integers). This is the rule by which
// an animation belongs to a model: rigport keeps no names, so only this
// comparison can tell that an animation was made for another skeleton.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kit/SmdDocument.hpp"

namespace rigport {

struct NodeListDifference {
  bool differs = false;
  bool countDiffers = false;  // then `node` is the first index one list lacks
  std::uint32_t node = 0;     // the index of the first differing node
};

NodeListDifference CompareNodeLists(std::span<const SmdNode> model,
                                    std::span<const SmdNode> animation);

// One line for a person: "node 3: "arm" (parent 2) in the animation, "leg"
// (parent 2) in the model", or the counts when they differ.
std::string DescribeNodeListDifference(const NodeListDifference& difference,
                                       std::span<const SmdNode> model,
                                       std::span<const SmdNode> animation);

}  // namespace rigport
