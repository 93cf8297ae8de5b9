/*
 * Finds the first place where an animation's node list departs from its model's and words it for a
 * person. CompareNodeLists yields an index, and DescribeNodeListDifference looks that index up
 * again, so it must be given the same two lists in the same state.
 */
#include "kit/NodeListCompare.hpp"

namespace rigport {
namespace {

// Two unreadable parents count as equal whatever their text was; the parent value is compared only
// when both are valid.
bool SameParent(const SmdNode& a, const SmdNode& b) {
  if (a.parentValid != b.parentValid) return false;
  return !a.parentValid || a.parent == b.parent;
}

std::string Describe(const SmdNode& node) {
  std::string text(1, '"');
  text += node.name;
  text += "\" (parent ";
  text += node.parentValid ? std::to_string(node.parent) : std::string("unreadable");
  text += ')';
  return text;
}

}  // namespace

NodeListDifference CompareNodeLists(std::span<const SmdNode> model,
                                    std::span<const SmdNode> animation) {
  NodeListDifference difference;
  const std::size_t shared = model.size() < animation.size() ? model.size() : animation.size();
  for (std::size_t i = 0; i < shared; ++i) {
    if (model[i].name != animation[i].name || !SameParent(model[i], animation[i])) {
      difference.differs = true;
      difference.node = static_cast<std::uint32_t>(i);
      return difference;
    }
  }
  // Reached only when the shared part matches, so a differing node takes precedence over a
  // differing count. With 3 nodes in the model and 5 in the animation, the first three alike, node
  // becomes 3.
  if (model.size() != animation.size()) {
    difference.differs = true;
    difference.countDiffers = true;
    difference.node = static_cast<std::uint32_t>(shared);
  }
  return difference;
}

std::string DescribeNodeListDifference(const NodeListDifference& difference,
                                       std::span<const SmdNode> model,
                                       std::span<const SmdNode> animation) {
  if (!difference.differs) return "the node lists match";
  if (difference.countDiffers) {
    std::string text = std::to_string(animation.size()) + " nodes in the animation, " +
                       std::to_string(model.size()) + " in the model";
    // This index equals the shorter list's size, so just the longer list has a node there, and the
    // tests tell which one.
    const std::size_t i = difference.node;
    if (i < animation.size()) {
      text += " (the first extra one: node " + std::to_string(i) + " " + Describe(animation[i]) +
              ", line " + std::to_string(animation[i].line + 1) + ")";
    } else if (i < model.size()) {
      text += " (the first missing one: node " + std::to_string(i) + " " + Describe(model[i]) +
              ", line " + std::to_string(model[i].line + 1) + " of the model)";
    }
    return text;
  }
  // Both lists are indexed unchecked: without countDiffers, the index lies within their shared
  // part.
  const std::size_t i = difference.node;
  return "node " + std::to_string(i) + " is " + Describe(animation[i]) +
         " in the animation (line " + std::to_string(animation[i].line + 1) + ") and " +
         Describe(model[i]) + " in the model (line " + std::to_string(model[i].line + 1) + ")";
}

}  // namespace rigport
