// Names of found entities.

#include "vfutils/vectorimages/EntityNames.h"

#include <algorithm>
#include <cstdint>

#include "vectorimage/VectorImage.h"
#include "vfutils/spatial/LogSites.h"

namespace kor {

namespace {

// Index of the selected record in its image section, or -1 when it is not one of its records.
long RecordIndex(const QuadSelection& selection, const vi::VectorImage& image) {
  // Any kind other than point is read as a polyline here. EntityName checks the kind first, and
  // LineName50 calls this only for lines.
  const std::uint32_t id = selection.kind == kKindPoint ? vi::kPointSection : vi::kPolylineSection;
  const std::size_t size =
      selection.kind == kKindPoint ? sizeof(vi::PointRecord) : sizeof(vi::PolylineRecord);
  const void* section = image.Section(id);
  if (!section || !selection.entity) return -1;
  // Records start right after the section header, and the pointer is measured as an offset from
  // there.
  const auto first = reinterpret_cast<std::uintptr_t>(section) + sizeof(vi::SectionHeader);
  const auto at = reinterpret_cast<std::uintptr_t>(selection.entity);
  const std::size_t bytes = static_cast<const vi::SectionHeader*>(section)->byteSize;
  // Rejects pointers before the records, at or past byteSize, or off a record boundary. Example:
  // with 40-byte records, offset 80 gives index 2 and offset 84 gives -1.
  if (at < first || at - first >= bytes || (at - first) % size != 0) return -1;
  return static_cast<long>((at - first) / size);
}

}  // namespace

KorString EntityName(const QuadSelection& selection, const vi::VectorImage& image) {
  if (selection.kind != kKindPoint && selection.kind != kKindLine) {
    KOR_LOG(logsite::Quadtree::kEntityNameKind, "");
    // An unknown kind and a pointer that is not a record both log at the same site and give an
    // empty name.
    return {};
  }
  const long index = RecordIndex(selection, image);
  if (index < 0) {
    KOR_LOG(logsite::Quadtree::kEntityNameKind, "");
    return {};
  }
  const KorString layer(image.LayerName());
  // Example: layer "roads" with line record 3 gives "v_roads_ln3".
  return KorString::Format(selection.kind == kKindPoint ? u"v_%ls_pt%d" : u"v_%ls_ln%d",
                           layer.c_str(), static_cast<int>(index));
}

KorString LineName50(const QuadSelection& selection, const vi::VectorImage& image) {
  const long index = selection.kind == kKindLine ? RecordIndex(selection, image) : -1;
  if (index < 0) {
    KOR_LOG(logsite::Quadtree::kEntityNameKind, "");
    return {};
  }
  const KorString suffix = KorString::Format(u"_ln%d", static_cast<int>(index));
  KorString layer(image.LayerName());
  // The 2 is the "v_" prefix, and the whole name is capped at 50 code units. Example: suffix
  // "_ln12" (5 units) with a 50-unit layer gives 57, so keep becomes 43 and the name ends at
  // exactly 50.
  if (2 + layer.length() + suffix.length() > 50) {
    // The min keeps keep from wrapping when the suffix is longer than 48.
    std::size_t keep = 48 - std::min<std::size_t>(48, suffix.length());
    // Never keep half of a surrogate pair.
    if (keep > 0 && keep <= layer.length() && layer[keep - 1] >= 0xD800 && layer[keep - 1] < 0xDC00)
      --keep;
    layer = layer.Left(keep);
  }
  return u"v_" + layer + suffix;
}

}  // namespace kor
