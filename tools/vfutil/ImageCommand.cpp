// vfutil image: import, inspect, draw and search vector background images.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Command.h"
#include "Json.h"
#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "korutils/Numbers.h"
#include "vectorimage/Importers.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/vectorimages/PngRenderer.h"
#include "vfutils/vectorimages/VectorBlobRender.h"
#include "vfutils/vectorimages/VectorImageLib.h"

namespace vfutil {
namespace {

// Import reads its GeoJSON or text whole: a larger file is refused.
constexpr std::size_t kMaxImportInputBytes = std::size_t(1) << 30;

// Shared by all four image subcommands. size defaults to "1024x768", and an empty view tells
// render to fit the whole image.
struct ImageOptions {
  std::string input, output, file, png, size = "1024x768", view;
  double x = 0, y = 0, radius = 0;
  bool json = false;
};

// The most an image file may hold (the library's own limit).
constexpr std::uint64_t kMaxImageBytes = 2147483647;

// An image named on the command line: a path, a bare name in the images folder, or "-" for
// standard input.
kor::Result<std::shared_ptr<kor::vi::VectorImage>> OpenImage(const std::string& file) {
  // "-" reads standard input whole, up to kMaxImageBytes, and loads the image from those bytes.
  if (IsStream(file)) {
    auto bytes = ReadInput(file, kMaxImageBytes);
    if (!bytes) return kor::Fail(bytes.error());
    auto image = std::make_shared<kor::vi::VectorImage>();
    if (const kor::Status loaded = image->LoadBytes(*bytes); !loaded) {
      return kor::Fail("standard input: not a readable vector image (" + loaded.error() + ")");
    }
    return image;
  }
  const kor::KorString path = NativeArg(file);
  kor::KorString folder = kor::ImageParentPath(path);
  kor::KorString name = kor::ImageFileName(path);
  // The folder part equals the whole path when there is none. A bare name such as "plan" is then
  // read from the current folder if a file of that name exists there, or otherwise looked up in
  // the images folder.
  if (folder == path) {  // no folder part
    folder = kor::FileExists(path) ? kor::KorString(u".") : kor::ImagesFolder();
    name = path;
  }
  auto image = kor::LoadVectorImageFile(folder, name);
  if (!image) return kor::Fail(file + ": not a readable vector image (" + image.error() + ")");
  return std::move(*image);
}

kor::Result<std::shared_ptr<kor::VectorBlob>> MakeBlob(
    const std::shared_ptr<kor::vi::VectorImage>& image, const std::string& file) {
  try {
    // Built once and reused, so every blob is prepared in the image's own coordinates.
    static const kor::IdentityTransform identity;
    return kor::CreateVectorBlob(image, identity, 0);
  } catch (const std::bad_alloc&) {
    return kor::Fail(file + ": too large to prepare for drawing");
  } catch (const std::length_error&) {
    return kor::Fail(file + ": too large to prepare for drawing");
  }
}

// The image's render-ready copy, or the end of the command.
std::shared_ptr<kor::VectorBlob> Blob(const std::string& file) {
  return OperationValue(MakeBlob(OperationValue(OpenImage(file)), file));
}

// Null children are skipped. A leaf gives 0, and a root whose children are all leaves gives 1;
// each level adds one through the recursion.
std::size_t Depth(const kor::QuadNode& node) {
  std::size_t depth = 0;
  for (const kor::QuadNode* child : node.children)
    if (child) depth = std::max(depth, 1 + Depth(*child));
  return depth;
}

void PrintInfo(const kor::VectorBlob& blob) {
  const kor::vi::VectorImage& image = *blob.image;
  Print("Layer: {}", kor::Utf16ToUtf8(image.LayerName()));
  Print("Points: {}", blob.points.size());
  Print("Polylines: {}", blob.polylines.size());
  Print("Segments: {}", blob.segments.size());
  Print("Arcs: {}", blob.arcs.size());
  Print("Labels: {}", blob.labels.size());
  // An invalid box, as in an image with nothing in it, prints "Bounds: empty" in place of numbers.
  const kor::QuadBox& box = blob.root->box;
  if (box.IsValid())
    Print("Bounds: {} {} {} {}", ShortestText(box.left), ShortestText(box.bottom),
          ShortestText(box.right), ShortestText(box.top));
  else
    Print("Bounds: empty");
  Print("Heights: {}", blob.hasHeights ? "yes" : "no");
  Print("Nodes: {}", blob.nodeCount);
  Print("Depth: {}", Depth(*blob.root));
}

void PrintInfoJson(const kor::VectorBlob& blob) {
  const kor::QuadBox& box = blob.root->box;
  // left and bottom become min_x and min_y, and right and top become max_x and max_y; the other
  // keys match PrintInfo's lines.
  Json bounds;  // null for an image with nothing in it
  if (box.IsValid()) {
    bounds = {{"min_x", JsonNumber(box.left)},
              {"min_y", JsonNumber(box.bottom)},
              {"max_x", JsonNumber(box.right)},
              {"max_y", JsonNumber(box.top)}};
  }
  PrintJson({{"layer", kor::Utf16ToUtf8(blob.image->LayerName())},
             {"points", blob.points.size()},
             {"polylines", blob.polylines.size()},
             {"segments", blob.segments.size()},
             {"arcs", blob.arcs.size()},
             {"labels", blob.labels.size()},
             {"bounds", bounds},
             {"heights", blob.hasHeights},
             {"nodes", blob.nodeCount},
             {"depth", Depth(*blob.root)}});
}

struct Size {
  int width = 0, height = 0;
};

// "WxH", each side 1 to 16384.
kor::Result<Size> ParseSize(const std::string& text) {
  // Splits at the first lowercase 'x'. "800x600" gives 800 by 600. "800x", "0x10", "16385x1" and
  // "800X600" fail. "10x20x30" fails because the height text "20x30" is not fully consumed.
  const auto x = text.find('x');
  auto number = [&](std::string_view s, int& out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && out >= 1 && out <= 16384;
  };
  const std::string_view all(text);
  Size size;
  if (x == std::string::npos || !number(all.substr(0, x), size.width) ||
      !number(all.substr(x + 1), size.height))
    return kor::Fail("--size " + text + ": expected WxH, each 1 to 16384");
  return size;
}

// "MINX,MINY,MAXX,MAXY" with finite numbers, min below max.
kor::Result<kor::QuadBox> ParseView(const std::string& text) {
  double v[4];
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    // The first three fields end at a comma and the fourth runs to the end of the text, so fewer
    // than three commas fails at the find.
    const std::size_t end = i < 3 ? text.find(',', at) : text.size();
    if (end == std::string::npos ||
        !kor::TextToNumber(kor::KorString(text.substr(at, end - at)).view(), v[i]) ||
        !std::isfinite(v[i]))
      return kor::Fail("--view " + text + ": expected MINX,MINY,MAXX,MAXY");
    at = end + 1;
  }
  // The negated comparisons also refuse equal sides, so "0,0,0,5" fails because its width would be
  // zero.
  if (!(v[0] < v[2]) || !(v[1] < v[3]))
    return kor::Fail("--view " + text + ": the minimum must lie below the maximum");
  // QuadBox takes left, top, right, bottom, so "0,0,10,5" gives {0, 5, 10, 0}.
  return kor::QuadBox{v[0], v[3], v[2], v[1]};
}

}  // namespace

void AddImageCommand(Command& tool) {
  Command image = tool.Add("image", "Import, inspect, draw and search vector images");
  image.NeedsSubcommand();
  auto o = std::make_shared<ImageOptions>();

  Command importer = image.Add(
      "import", "Write an image file from GeoJSON or multi-segment text (told apart by content)");
  importer.Text("INPUT", o->input, "GeoJSON or multi-segment text file; -: standard input")
      .Required();
  importer
      .Text("OUTPUT", o->output,
            "Image file to write; -: standard output (and the summary left out)")
      .Required();
  importer.Action([o] {
    // The whole input is read under the 1 GiB limit before importing.
    const std::string text = OperationValue(ReadInput(o->input, kMaxImportInputBytes));
    kor::vi::ImportOptions options;
    const kor::KorString title =
        IsStream(o->input) ? kor::KorString() : kor::TitleOf(NativeArg(o->input));
    options.layerName = title.view();
    const auto built = kor::vi::ImportImage(text, options);
    if (!built) Failed(InputName(o->input) + ": " + built.error());
    Check(WriteOutput(o->output, *built));
    // The summary reloads the written file through Blob, so it describes what was stored. It is
    // skipped for standard output so the image bytes go out alone.
    if (!IsStream(o->output)) PrintInfo(*Blob(o->output));
  });

  Command info = image.Add("info", "Print the counts, bounds and tree of an image");
  info.Text("FILE", o->file, "Image file, a name in the images folder, or - (standard input)")
      .Required();
  JsonFlag(info, o->json);
  info.Action([o] {
    const auto blob = Blob(o->file);
    if (o->json)
      PrintInfoJson(*blob);
    else
      PrintInfo(*blob);
  });

  Command render = image.Add(
      "render", "Draw an image into a PNG file; prints the numbers of groups and entities drawn");
  render.Text("FILE", o->file, "Image file, a name in the images folder, or - (standard input)")
      .Required();
  render.Text("--out", o->png, "PNG file to write; -: standard output (and the numbers left out)")
      .Required();
  render.Text("--size", o->size, "Canvas size in pixels, WxH (default 1024x768)");
  render.Text("--view", o->view, "Area to show, MINX,MINY,MAXX,MAXY (default: all)");
  render.Action([o] {
    // Size and view are parsed before the image loads, so a bad option is a usage error without
    // reading the file.
    const Size size = UsageValue(ParseSize(o->size));
    const kor::QuadBox requested =
        o->view.empty() ? kor::QuadBox() : UsageValue(ParseView(o->view));
    auto blob = Blob(o->file);
    kor::QuadBox view = requested;
    // With no --view, the image's bounds are widened by 2% of the larger side on every edge.
    // Bounds 0..100 by 0..50 give a margin of 2 and a view of -2..102 by -2..52. An empty image
    // uses the unit box, with a margin of 0.02.
    if (o->view.empty()) {
      view = blob->root->box;
      if (!view.IsValid()) view = {0, 1, 1, 0};
      const double margin = std::max(view.Width(), view.Height()) * 0.02;
      view = {view.left - margin, view.top + margin, view.right + margin, view.bottom - margin};
    }
    kor::PngRenderer canvas(size.width, size.height, view);
    // The failure message names both the size text and the view, since the canvas depends on both.
    if (!canvas.ok()) Failed(o->png + ": no canvas of " + o->size + " for that view");
    const kor::DrawCounts counts = kor::DrawBlob(*blob, 1, canvas);
    const auto png = canvas.PngBytes();
    if (!png) Failed(OutputName(o->png) + ": " + png.error());
    Check(WriteOutput(o->png, *png));
    // With the PNG on standard output, the counts are left out so the output holds only the image.
    if (IsStream(o->png)) return;
    Print("Groups: {}", counts.groups);
    Print("Entities: {}", counts.entities);
  });

  Command find = image.Add("find", "Print the names of the entities near a point");
  find.Text("FILE", o->file, "Image file, a name in the images folder, or - (standard input)")
      .Required();
  find.Number("X", o->x, "x of the point").Required();
  find.Number("Y", o->y, "y of the point").Required();
  find.Number("RADIUS", o->radius, "Search radius, in image units").Required();
  find.Action([o] {
    // isfinite refuses NaN and infinities; a radius of 0 is allowed.
    if (!std::isfinite(o->x) || !std::isfinite(o->y) || !std::isfinite(o->radius) || o->radius < 0)
      BadUsage("X, Y and RADIUS must be finite and RADIUS not negative");
    auto blob = Blob(o->file);
    std::vector<kor::QuadSelection> found;
    (void)kor::FindNearInBlob(*blob, {o->x, o->y}, o->radius, found);  // `found` holds the answer
    std::vector<kor::KorString> names;
    // Empty names are skipped and duplicates dropped, keeping the order in which each name was
    // first found.
    for (const auto& f : found) {
      kor::KorString name = kor::EntityName(f, *blob->image);
      if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(std::move(name));
    }
    for (const auto& name : names)
      Print("{}", name);
  });
}

}  // namespace vfutil
