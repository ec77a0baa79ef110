// The walk index and the tree's search.

#include "vfutils/spatial/QuadWalk.h"

namespace kor {

// Children are stored next to each other from firstChild onward. A node with at most kInline
// groups keeps the group pointers in its record, with each group's class in two bits: group i uses
// bits 2i and 2i+1, so class 2 for group 1 sets bit 3. A node with more groups is marked
// kManyGroups and read from the node itself.
QuadWalkIndex::QuadWalkIndex(QuadNode& root, Classify classify) {
  auto record = [classify](const QuadNode& node) {
    Record r{};
    r.box = node.box;
    if (node.groups.size() <= kInline) {
      r.groupCount = static_cast<std::uint8_t>(node.groups.size());
      for (std::size_t i = 0; i < node.groups.size(); ++i) {
        EntityGroup* g = node.groups[i].get();
        r.groups[i] = g;
        if (g && classify) r.classes |= static_cast<std::uint8_t>((classify(*g) & 3u) << (2 * i));
      }
    } else {
      r.groupCount = kManyGroups;
    }
    return r;
  };
  records_.push_back(record(root));
  nodes_.push_back(&root);
  // Depth first, each node's children laid out together when the node is reached.
  std::vector<std::uint32_t> stack = {0};
  while (!stack.empty()) {
    const std::uint32_t index = stack.back();
    stack.pop_back();
    const QuadNode& node = *nodes_[index];
    const auto first = static_cast<std::uint32_t>(records_.size());
    std::uint8_t count = 0;
    if (!node.isLeaf) {
      for (QuadNode* child : node.children) {
        if (!child) continue;
        records_.push_back(record(*child));
        nodes_.push_back(child);
        ++count;
      }
    }
    records_[index].firstChild = first;
    records_[index].childCount = count;
    // Pushed in reverse so that the first child comes off the stack first.
    for (std::uint32_t k = count; k > 0; --k)
      stack.push_back(first + k - 1);
  }
}

// Only nodes whose box meets the square around the point are searched. The result is true if any
// group added a selection.
bool FindNear(QuadNode& node, const QuadPoint& point, double radius,
              std::vector<QuadSelection>& results) {
  bool found = false;
  ForEachGroupMeeting(QuadNodeWalk(node), QuadBox::Around(point, radius),
                      [&](EntityGroup* g, unsigned) {
                        if (g) found |= g->FindNear(point, radius, results);
                      });
  return found;
}

}  // namespace kor
