#pragma once
// The log contract of the quadtree: every (module, line) pair it logs a failed check under.
// The box helpers, the quadrant rule and EntityCount log under the module's header, "Quadtree.h";
// the rest under "Quadtree". Drawing through the tree (DrawVisible) and naming found entities
// (EntityName, LineName50) are vector image rendering's code but keep the quadtree's entries.

#include "korutils/Log.h"

namespace kor::logsite::Quadtree {

inline constexpr LogSite kBoxFromOrigin{"Quadtree.h", 91};           // QuadBox::FromOrigin
inline constexpr LogSite kBoxFromCorners{"Quadtree.h", 126};         // QuadBox::FromCorners(x, y)
inline constexpr LogSite kBoxFromPoints{"Quadtree.h", 133};          // ... of two QuadPoints
inline constexpr LogSite kBoxFromMaskedPoints{"Quadtree.h", 140};    // ... of two MaskedPoints
inline constexpr LogSite kBoxAround{"Quadtree.h", 147};              // QuadBox::Around
inline constexpr LogSite kQuadrantNaN{"Quadtree.h", 241};            // Quadrant of a NaN
inline constexpr LogSite kEntityCountNotLeaf{"Quadtree.h", 294};     // EntityCount of an inner node
inline constexpr LogSite kSplitNodeNotLeaf{"Quadtree", 622};         // SplitNode of an inner node
inline constexpr LogSite kDrawNullGroup{"Quadtree", 840};            // a null group met drawing
inline constexpr LogSite kEntityNameKind{"Quadtree", 927};           // an entity that has no name
inline constexpr LogSite kSubdivideTooDeep{"Quadtree", 970};         // Subdivide at depth 51
inline constexpr LogSite kAddGroupNull{"Quadtree", 988};             // AddGroup of a null group
inline constexpr LogSite kAddGroupSecondLineGroup{"Quadtree", 992};  // a second group of kind 1
inline constexpr LogSite kRecomputeBoundsNotLeaf{"Quadtree", 999};   // of an inner node

}  // namespace kor::logsite::Quadtree
