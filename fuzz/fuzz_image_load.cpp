// Image files of any bytes: loading refuses what it cannot hold and never reads outside the
// buffer; a loaded image writes back to the same bytes; its blob is built, drawn, searched and
// named without a crash, whatever the coordinates, arcs and item kinds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "korutils/Log.h"
#include "vectorimage/VectorImage.h"
#include "vfutils/vectorimages/VectorBlobRender.h"

namespace {

class Canvas : public kor::Renderer {
 public:
  void DrawLine(const kor::MaskedPoint& a, const kor::MaskedPoint& b) override {
    sum_ += a.x + b.y;
  }
  void GetViewCorners(kor::QuadPoint& a, kor::QuadPoint& b) override {
    a = lo;
    b = hi;
  }
  kor::QuadPoint lo, hi;

 private:
  double sum_ = 0;
};

class Visitor : public kor::SelectionVisitor {
 public:
  void DrawEntity(const kor::QuadSelection&, kor::Renderer&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    kor::SetLogFileEnabled(false);
    kor::SetLogSink([](const kor::LogEntry&) {});
    return true;
  }();
  (void)quiet;
  if (size > (1u << 14)) return 0;

  auto image = std::make_shared<kor::vi::VectorImage>();
  if (const kor::Status loaded = image->LoadBytes(std::span<const std::uint8_t>(data, size));
      !loaded) {
    if (image->ByteSize() != 0 || loaded.error().empty()) std::abort();
    return 0;
  }
  if (kor::vi::WriteVectorImage(*image) !=
      std::string_view(reinterpret_cast<const char*>(data), size))
    std::abort();
  // Arcs may each become 5000 pieces; keep one input's blob small enough to stay fast.
  if (image->Arcs().size() > 32) return 0;

  const kor::IdentityTransform identity;
  const auto blob = kor::CreateVectorBlob(image, identity, 0);
  if (!blob) std::abort();
  const kor::QuadBox all = blob->root->box;
  Canvas canvas;
  canvas.lo = {all.left - 1, all.bottom - 1};
  canvas.hi = {all.right + 1, all.top + 1};
  kor::DrawBlob(*blob, 1, canvas);
  std::vector<const kor::QuadNode*> nodes;
  kor::ListVisibleNodes(*blob, all, nodes);
  std::vector<std::uint32_t> flags;
  kor::MarkVisibleNodes(*blob, all, flags);

  // A probe finds one selection per segment near it, so a many-piece arc coiled round the
  // probe comes back thousands of times, and each highlight walks every line group in view:
  // taking every selection of every probe costs selections times segments. What is done with a
  // selection depends on its kind and entity alone, so each entity is taken once per input, the
  // first 64 of them highlighted, and the probes stop once they have found 65536 selections.
  constexpr std::size_t kHighlights = 64;
  Visitor visitor;
  std::set<std::pair<std::int32_t, const void*>> taken;
  std::size_t foundInAll = 0;
  for (std::size_t i = 0; i < blob->segments.size() && foundInAll < (1u << 16);
       i += 1 + blob->segments.size() / 64) {
    const auto& s = blob->segments[i];
    std::vector<kor::QuadSelection> found;
    (void)kor::FindNearInBlob(*blob, {s.fromX, s.fromY}, 1.0, found);  // `found` is the answer
    foundInAll += found.size();
    for (const auto& f : found) {
      if (!taken.insert({f.kind, f.entity}).second) continue;
      kor::EntityName(f, *image);
      kor::LineName50(f, *image);
      kor::DrawSelection(canvas, f, visitor);
      if (taken.size() <= kHighlights) kor::HighlightEntity(*blob, f, canvas);
    }
  }
  for (const auto& p : blob->polylines) {
    kor::MaskedPoint mid;
    double length = 0, direction = 0, grade = 0;
    // Only that it returns: any answer is one the input may give.
    if (p.first)
      (void)kor::PolylineMidpoint({p.first, p.segmentCount}, mid, length, direction, &grade);
  }
  return 0;
}
