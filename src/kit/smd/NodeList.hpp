// A file's node list as rigport reads it, to tell whether an animation was
// made for a model: cache.dat keeps no node names, so rigport converts an
// animation against any model with as many nodes, and a wrong pairing goes
// unnoticed. Names are kept as written between the quotes; parents as
// rigport stores them (the low 8 bits of the number after the name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/smd/SmdDocument.hpp"

namespace rigport {

struct ListedNode {
  std::string name;
  std::uint8_t parent = 0;  // 255: no parent

  bool operator==(const ListedNode&) const = default;
};

struct NodeList {
  bool present = false;  // the file has a node list (a `nodes` line)
  std::vector<ListedNode> nodes;
};

// The first node list of the document. Each node line is read as rigport
// reads it: its first 255 characters, the parent from the text after the
// name's closing quote.
NodeList ReadNodeList(const SmdDocument& doc);

// The first node at which two lists differ, by number (place), with what
// each list holds there; nullopt on a side whose list ends before it.
struct NodeDifference {
  bool same = true;
  std::size_t node = 0;
  std::optional<ListedNode> model;
  std::optional<ListedNode> animation;
};
NodeDifference CompareNodeLists(const NodeList& model, const NodeList& animation);

// `"name" (parent 3)`, the parent as the skeleton text writes it (-1 for
// none), control characters escaped; "no node" when absent.
std::string DescribeNode(const std::optional<ListedNode>& node);

// The parent as the skeleton text writes it: -1 for none.
int ShownParent(std::uint8_t parent);

// One sentence naming how two different lists differ: the node counts when
// they differ, then the first differing node in both.
std::string DescribeDifference(const NodeList& model, const NodeList& animation,
                               const NodeDifference& difference);

}  // namespace rigport
