#pragma once
// The log contract of vector image rendering and of the image library layer above files: every
// (module, line) pair they log a failed check under. Drawing through the tree and naming found
// entities log the quadtree's entries (vfutils/spatial/LogSites.h).

#include "korutils/Log.h"

namespace kor::logsite::VectorBlobRender {

inline constexpr LogSite kArcPointsBeyondCount{"VectorBlobRender", 537};  // more than pieceCount
inline constexpr LogSite kSegmentsFull{"VectorBlobRender", 543};   // the reserved array is full
inline constexpr LogSite kBadFirstItem{"VectorBlobRender", 618};   // neither arc nor vertex
inline constexpr LogSite kBadItem{"VectorBlobRender", 644};        // a later item of another kind
inline constexpr LogSite kSelectionKind{"VectorBlobRender", 759};  // DrawSelection of a text

}  // namespace kor::logsite::VectorBlobRender

namespace kor::logsite::VectorImageLib {

inline constexpr LogSite kCloseAfterRead{"VectorImageLib", 48};       // closing a file read whole
inline constexpr LogSite kCloseAfterShortRead{"VectorImageLib", 57};  // closing after a short read
inline constexpr LogSite kShortRead{"VectorImageLib", 58};            // fewer bytes than its size
inline constexpr LogSite kCreateFolder{"VectorImageLib", 89};         // the folder cannot be made

}  // namespace kor::logsite::VectorImageLib
