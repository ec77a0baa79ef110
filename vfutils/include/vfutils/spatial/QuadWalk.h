#pragma once
// QuadWalk: the one traversal of a finished quadtree, over its nodes or over a compact copy.
//
// A walk visits every node whose box meets a query box: the children of a node that meet it, in
// quadrant order, before the node itself (the order in which a recursive walk finishes them), and
// in each visited node its groups in the node's order. The same code walks the nodes themselves
// (QuadNodeWalk) and their compact copy (QuadWalkIndex), so a drawing or a search through either
// visits the same nodes and groups in the same order.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vfutils/Export.h"
#include "vfutils/spatial/Quadtree.h"

namespace kor {

namespace detail {

// Intersects, inline for the walks: both axes at once and without branches (while walking a tree
// the answer is hard to predict). Like the library's other fast paths it has an SSE2 and a plain
// half, both compiled on x86-64 and tested against each other; it stays in this header because
// the walks are templates that a host compiles.
namespace simd::plain {
inline bool BoxesMeet(const QuadBox& a, const QuadBox& b) noexcept {
  const bool x = ((a.left < b.left) & (b.left < a.right)) |
                 ((a.left < b.right) & (b.right < a.right)) |
                 ((b.left <= a.left) & (a.right <= b.right));
  const bool y = ((a.bottom < b.bottom) & (b.bottom < a.top)) |
                 ((a.bottom < b.top) & (b.top < a.top)) |
                 ((b.bottom <= a.bottom) & (a.top <= b.top));
  return x & y;
}
}  // namespace simd::plain

#if defined(__SSE2__)
namespace simd::sse2 {
// Lanes (x, y) of the lower ends (left, bottom) and of the upper ends (right, top).
inline bool BoxesMeet(const QuadBox& a, const QuadBox& b) noexcept {
  const __m128d aLo = _mm_setr_pd(a.left, a.bottom), aHi = _mm_setr_pd(a.right, a.top);
  const __m128d bLo = _mm_setr_pd(b.left, b.bottom), bHi = _mm_setr_pd(b.right, b.top);
  const __m128d lowInside = _mm_and_pd(_mm_cmplt_pd(aLo, bLo), _mm_cmplt_pd(bLo, aHi));
  const __m128d highInside = _mm_and_pd(_mm_cmplt_pd(aLo, bHi), _mm_cmplt_pd(bHi, aHi));
  const __m128d covers = _mm_and_pd(_mm_cmple_pd(bLo, aLo), _mm_cmple_pd(aHi, bHi));
  return _mm_movemask_pd(_mm_or_pd(_mm_or_pd(lowInside, highInside), covers)) == 3;
}
}  // namespace simd::sse2
#endif

inline bool BoxesMeet(const QuadBox& a, const QuadBox& b) noexcept {
#if defined(__SSE2__)
  return simd::sse2::BoxesMeet(a, b);
#else
  return simd::plain::BoxesMeet(a, b);
#endif
}

// The walk below `node` the recursive way, for trees deeper than the walk's own stack.
template <class Tree, class Visit>
void WalkMeetingFrom(const Tree& tree, typename Tree::Handle node, const QuadBox& query,
                     Visit& visit) {
  typename Tree::Handle children[4];
  const unsigned count = tree.Children(node, children);
  for (unsigned k = 0; k < count; ++k)
    if (BoxesMeet(tree.Box(children[k]), query)) WalkMeetingFrom(tree, children[k], query, visit);
  visit(node);
}

}  // namespace detail

// How the walks see a tree. A tree type provides:
//   using Handle = ...;                          a node, cheap to copy
//   bool Empty() const;  Handle Root() const;
//   const QuadBox& Box(Handle) const;
//   unsigned Children(Handle, Handle (&out)[4]) const;
//                                                the existing children of an inner node, in
//                                                quadrant order; none for a leaf
//   void Prefetch(Handle) const;                 asks for the memory a visit of the node reads
//   void ForGroups(Handle, Each&& each) const;   each(EntityGroup* group, unsigned cls) for every
//                                                group of the node in its order, null ones too
//
// Calls visit(handle) for every node whose box meets `query`, children (those that meet it, in
// quadrant order) before their parent.
template <class Tree, class Visit>
void WalkMeeting(const Tree& tree, const QuadBox& query, Visit&& visit) {
  using Handle = typename Tree::Handle;
  if (tree.Empty()) return;
  const Handle root = tree.Root();
  if (!detail::BoxesMeet(tree.Box(root), query)) return;
  // Each node is pushed to be expanded and, once expanded, again to be visited after all of its
  // children; children go on in reverse so that the first quadrant comes off first.
  struct Item {
    Handle node;
    bool expanded;
  };
  Item stack[256];
  int top = 0;
  tree.Prefetch(root);
  stack[top++] = {root, false};
  while (top > 0) {
    const Item item = stack[--top];
    if (item.expanded) {
      visit(item.node);
      continue;
    }
    Handle children[4];
    const unsigned count = tree.Children(item.node, children);
    if (count == 0) {
      visit(item.node);
      continue;
    }
    if (top + 5 > static_cast<int>(std::size(stack))) {
      // A tree deeper than any Subdivide makes: the rest of this branch the recursive way.
      detail::WalkMeetingFrom(tree, item.node, query, visit);
      continue;
    }
    stack[top++] = {item.node, true};
    for (unsigned k = count; k-- > 0;) {
      if (detail::BoxesMeet(tree.Box(children[k]), query)) {
        tree.Prefetch(children[k]);
        stack[top++] = {children[k], false};
      }
    }
  }
}

// What ForEachGroupMeeting asks for ahead of handling a batch of nodes.
enum class QuadPrefetch {
  kGroups,          // the group objects
  kGroupsAndFirst,  // and what each group's drawing reads first (EntityGroup::Prefetch)
};

// Calls each(group, cls) for every group of every node whose box meets `query`, in the order of
// WalkMeeting. The nodes are gathered a batch at a time and the memory of their groups asked for
// for the whole batch before any is handled, so that it arrives together instead of one node
// after the other.
template <QuadPrefetch kPrefetch = QuadPrefetch::kGroups, class Tree, class Each>
void ForEachGroupMeeting(const Tree& tree, const QuadBox& query, Each&& each) {
  using Handle = typename Tree::Handle;
  Handle batch[64];
  std::size_t count = 0;
  auto flush = [&] {
    for (std::size_t i = 0; i < count; ++i) {
      tree.ForGroups(batch[i], [](const EntityGroup* g, unsigned) {
        if (!g) return;
        const char* object = reinterpret_cast<const char*>(g);
        __builtin_prefetch(object);
        __builtin_prefetch(object + 64);
        __builtin_prefetch(object + 128);
      });
    }
    if constexpr (kPrefetch == QuadPrefetch::kGroupsAndFirst)
      for (std::size_t i = 0; i < count; ++i)
        tree.ForGroups(batch[i], [](const EntityGroup* g, unsigned) {
          if (g) g->Prefetch();
        });
    for (std::size_t i = 0; i < count; ++i)
      tree.ForGroups(batch[i], each);
    count = 0;
  };
  WalkMeeting(tree, query, [&](Handle node) {
    batch[count++] = node;
    if (count == std::size(batch)) flush();
  });
  flush();
}

// The nodes of a tree as WalkMeeting walks them. Every group is handed on with class 0.
class VFUTILS_EXPORT QuadNodeWalk {
 public:
  using Handle = QuadNode*;
  explicit QuadNodeWalk(QuadNode& root) noexcept : root_(&root) {}
  [[nodiscard]] bool Empty() const noexcept { return false; }
  Handle Root() const noexcept { return root_; }
  static const QuadBox& Box(Handle node) noexcept { return node->box; }
  static unsigned Children(Handle node, Handle (&out)[4]) noexcept {
    if (node->isLeaf) return 0;
    unsigned count = 0;
    for (QuadNode* child : node->children)
      if (child) out[count++] = child;
    return count;
  }
  static void Prefetch(Handle node) noexcept {
    __builtin_prefetch(node->groups.data());
    if (!node->isLeaf)
      for (const QuadNode* child : node->children)
        if (child) __builtin_prefetch(&child->box);
  }
  template <class Each>
  static void ForGroups(Handle node, Each&& each) {
    for (const auto& g : node->groups)
      each(g.get(), 0u);
  }

 private:
  QuadNode* root_;
};

// A compact copy of a finished tree's shape for walks that must be quick on large trees: each
// node's box and groups in one cache line, the children of a node side by side, in the order of a
// depth-first walk. A walk reads one line per node instead of the node, its children's boxes and
// its groups' list. The index copies the tree as it is when built: build it again after changing
// the tree's boxes, children or groups.
//
// The builder may give each group a class from 0 to 3 (`classify`), which the walks hand back with
// the group, so that a caller can treat its own group types without asking each group what it
// is. Nodes of more than three groups keep them in the node's own list, handed on with class 0.
class VFUTILS_EXPORT QuadWalkIndex {
 public:
  using Handle = std::uint32_t;
  using Classify = unsigned (*)(const EntityGroup& group);

  QuadWalkIndex() = default;
  explicit QuadWalkIndex(QuadNode& root, Classify classify = nullptr);

  [[nodiscard]] bool Empty() const noexcept { return records_.empty(); }
  std::size_t NodeCount() const noexcept { return records_.size(); }
  Handle Root() const noexcept { return 0; }
  const QuadBox& Box(Handle node) const noexcept { return records_[node].box; }
  unsigned Children(Handle node, Handle (&out)[4]) const noexcept {
    const Record& r = records_[node];
    for (unsigned k = 0; k < r.childCount; ++k)
      out[k] = r.firstChild + k;
    return r.childCount;
  }
  void Prefetch(Handle node) const noexcept {
    const Record& r = records_[node];
    if (r.childCount) {
      __builtin_prefetch(&records_[r.firstChild]);
      __builtin_prefetch(&records_[r.firstChild] + 2);
    }
  }
  template <class Each>
  void ForGroups(Handle node, Each&& each) const {
    const Record& r = records_[node];
    if (r.groupCount != kManyGroups) {
      for (unsigned i = 0; i < r.groupCount; ++i)
        each(r.groups[i], (r.classes >> (2 * i)) & 3u);
    } else {
      for (const auto& g : nodes_[node]->groups)
        each(g.get(), 0u);
    }
  }
  // The tree's node behind a record.
  QuadNode& Node(Handle node) const noexcept { return *nodes_[node]; }

 private:
  static constexpr std::uint8_t kInline = 3;         // groups held in the record
  static constexpr std::uint8_t kManyGroups = 0xFF;  // more: the node's own list (nodes_)
  struct alignas(64) Record {
    QuadBox box;
    EntityGroup* groups[kInline];
    std::uint32_t firstChild;  // the record of the first existing child; the others follow it
    std::uint8_t childCount;
    std::uint8_t groupCount;
    std::uint8_t classes;  // two bits per group, group i at bit 2i
  };
  static_assert(sizeof(Record) == 64);

  std::vector<Record> records_;
  std::vector<QuadNode*> nodes_;  // the node of each record
};

}  // namespace kor
