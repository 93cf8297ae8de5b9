/*
 * Builds a comparable list of names and parents from a parsed document, finds the first place
 * where two such lists part, and words that difference for a message. Lists are compared by
 * position, so the same nodes in another order count as different. The wording functions take the
 * result of the comparison and do not compare again.
 */
#include "kit/smd/NodeList.hpp"

#include <algorithm>

#include "base/Console.hpp"
#include "kit/files/KitText.hpp"
#include "model/Records.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"

namespace rigport {

NodeList ReadNodeList(const SmdDocument& doc) {
  NodeList list;
  list.present = doc.nodesSection != kNoLine;
  list.nodes.reserve(doc.nodes.size());
  for (const SmdNode& node : doc.nodes) {
    // rigport reads at most 255 characters of a line and finds the parent
    // in the text after the second double quote, not in the second word.
    std::string_view text = doc.Text(node.line);
    // The cut affects the parent alone: the name comes from the document's own field.
    if (text.size() > kMaxLine) text = text.substr(0, kMaxLine);
    // The cast keeps the low 8 bits: -1 is stored as 255, the mark for no parent, and 259 as 3.
    const std::int32_t parent = ParseInteger(Trim(FieldAt(text, '"', 3)));
    list.nodes.push_back({std::string(node.name), static_cast<std::uint8_t>(parent)});
  }
  return list;
}

NodeDifference CompareNodeLists(const NodeList& model, const NodeList& animation) {
  NodeDifference difference;
  const std::size_t common = std::min(model.nodes.size(), animation.nodes.size());
  std::size_t i = 0;
  while (i < common && model.nodes[i] == animation.nodes[i]) ++i;
  // When one list is the start of the other, i stops at the shorter length: with 3 and 5 nodes
  // alike so far, node is 3 and only the longer side gets a value.
  if (i == common && model.nodes.size() == animation.nodes.size()) return difference;
  difference.same = false;
  difference.node = i;
  if (i < model.nodes.size()) difference.model = model.nodes[i];
  if (i < animation.nodes.size()) difference.animation = animation.nodes[i];
  return difference;
}

int ShownParent(std::uint8_t parent) {
  return parent == kNoParent ? -1 : parent;
}

std::string DescribeNode(const std::optional<ListedNode>& node) {
  if (!node) return "no node";
  // Appended piece by piece: GCC 12 sees a false overlap in a chain of + here.
  std::string text = "\"";
  text += EscapeControls(node->name);
  text += "\" (parent ";
  text += std::to_string(ShownParent(node->parent));
  text += ')';
  return text;
}

// Needs a difference whose same is false; the default one would be worded as node 0 missing on
// both sides.
std::string DescribeDifference(const NodeList& model, const NodeList& animation,
                               const NodeDifference& difference) {
  std::string text;
  if (model.nodes.size() != animation.nodes.size()) {
    text = Counted(model.nodes.size(), "node", "nodes") + " in the model, " +
           std::to_string(animation.nodes.size()) + " in the animation; ";
  }
  return text + "node " + std::to_string(difference.node) + " is " +
         DescribeNode(difference.model) + " in the model, " + DescribeNode(difference.animation) +
         " in the animation";
}

}  // namespace rigport
