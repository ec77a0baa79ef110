// vfutil image: import, inspect, draw and search vector background images.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "Command.h"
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

std::string Text(double v) {
  return kor::NumberToText(v).ToUtf8();
}

// An image named on the command line: a path, or a bare name in the images folder.
std::shared_ptr<kor::vi::VectorImage> OpenImage(const std::string& file) {
  const kor::KorString path(file);
  kor::KorString folder = kor::ImageParentPath(path);
  kor::KorString name = kor::ImageFileName(path);
  if (folder == path) {  // no folder part
    folder = kor::FileExists(path) ? kor::KorString(u".") : kor::ImagesFolder();
    name = path;
  }
  auto image = kor::LoadVectorImageFile(folder, name);
  if (!image) throw Failure(file + ": not a readable vector image (" + image.error() + ")");
  return std::move(*image);
}

std::shared_ptr<kor::VectorBlob> MakeBlob(const std::shared_ptr<kor::vi::VectorImage>& image,
                                          const std::string& file) {
  try {
    static const kor::IdentityTransform identity;
    return kor::CreateVectorBlob(image, identity, 0);
  } catch (const std::bad_alloc&) {
    throw Failure(file + ": too large to prepare for drawing");
  } catch (const std::length_error&) {
    throw Failure(file + ": too large to prepare for drawing");
  }
}

std::size_t Depth(const kor::QuadNode& node) {
  std::size_t depth = 0;
  for (const kor::QuadNode* child : node.children)
    if (child) depth = std::max(depth, 1 + Depth(*child));
  return depth;
}

void PrintInfo(const kor::VectorBlob& blob) {
  const kor::vi::VectorImage& image = *blob.image;
  std::printf("Layer: %s\n", kor::Utf16ToUtf8(image.LayerName()).c_str());
  std::printf("Points: %zu\n", blob.points.size());
  std::printf("Polylines: %zu\n", blob.polylines.size());
  std::printf("Segments: %zu\n", blob.segments.size());
  std::printf("Arcs: %zu\n", blob.arcs.size());
  std::printf("Labels: %zu\n", blob.labels.size());
  const kor::QuadBox& box = blob.root->box;
  if (box.IsValid())
    std::printf("Bounds: %s %s %s %s\n", Text(box.left).c_str(), Text(box.bottom).c_str(),
                Text(box.right).c_str(), Text(box.top).c_str());
  else
    std::printf("Bounds: empty\n");
  std::printf("Heights: %s\n", blob.hasHeights ? "yes" : "no");
  std::printf("Nodes: %u\n", blob.nodeCount);
  std::printf("Depth: %zu\n", Depth(*blob.root));
}

// "WxH", each side 1 to 16384.
void ParseSize(const std::string& text, int& width, int& height) {
  const auto x = text.find('x');
  auto number = [&](std::string_view s, int& out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && out >= 1 && out <= 16384;
  };
  const std::string_view all(text);
  if (x == std::string::npos || !number(all.substr(0, x), width) ||
      !number(all.substr(x + 1), height))
    throw UsageError("--size " + text + ": expected WxH, each 1 to 16384");
}

// "MINX,MINY,MAXX,MAXY" with finite numbers, min below max.
kor::QuadBox ParseView(const std::string& text) {
  double v[4];
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t end = i < 3 ? text.find(',', at) : text.size();
    if (end == std::string::npos ||
        !kor::TextToNumber(kor::KorString(text.substr(at, end - at)).view(), v[i]) ||
        !std::isfinite(v[i]))
      throw UsageError("--view " + text + ": expected MINX,MINY,MAXX,MAXY");
    at = end + 1;
  }
  if (!(v[0] < v[2]) || !(v[1] < v[3]))
    throw UsageError("--view " + text + ": the minimum must lie below the maximum");
  return {v[0], v[3], v[2], v[1]};
}

void AddImageCommand(CLI::App& app) {
  auto* image = app.add_subcommand("image", "Import, inspect, draw and search vector images");
  image->require_subcommand(1);

  struct Options {
    std::string input, output, file, png, size = "1024x768", view;
    double x = 0, y = 0, radius = 0;
  };
  static Options o;

  auto* importer = image->add_subcommand(
      "import", "Write an image file from GeoJSON or multi-segment text (told apart by content)");
  importer->add_option("INPUT", o.input, "GeoJSON or multi-segment text file")->required();
  importer->add_option("OUTPUT", o.output, "Image file to write")->required();
  importer->callback([] {
    const auto text = kor::ReadWholeFile(kor::KorString(o.input));
    if (!text) throw Failure(o.input + ": cannot be read");
    kor::vi::ImportOptions options;
    options.layerName = kor::TitleOf(kor::KorString(o.input)).view();
    const auto built = kor::vi::ImportImage(*text, options);
    if (!built) throw Failure(o.input + ": " + built.error());
    if (!kor::WriteWholeFile(kor::KorString(o.output), *built))
      throw Failure(o.output + ": cannot be written");
    PrintInfo(*MakeBlob(OpenImage(o.output), o.output));
  });

  auto* info = image->add_subcommand("info", "Print the counts, bounds and tree of an image");
  info->add_option("FILE", o.file, "Image file, or a name in the images folder")->required();
  info->callback([] { PrintInfo(*MakeBlob(OpenImage(o.file), o.file)); });

  auto* render = image->add_subcommand("render", "Draw an image into a PNG file");
  render->add_option("FILE", o.file, "Image file, or a name in the images folder")->required();
  render->add_option("--out", o.png, "PNG file to write")->required();
  render->add_option("--size", o.size, "Canvas size in pixels, WxH (default 1024x768)");
  render->add_option("--view", o.view, "Area to show, MINX,MINY,MAXX,MAXY (default: all)");
  render->callback([] {
    int width = 0, height = 0;
    ParseSize(o.size, width, height);
    const kor::QuadBox requested = o.view.empty() ? kor::QuadBox() : ParseView(o.view);
    auto blob = MakeBlob(OpenImage(o.file), o.file);
    kor::QuadBox view = requested;
    if (o.view.empty()) {
      view = blob->root->box;
      if (!view.IsValid()) view = {0, 1, 1, 0};
      const double margin = std::max(view.Width(), view.Height()) * 0.02;
      view = {view.left - margin, view.top + margin, view.right + margin, view.bottom - margin};
    }
    kor::PngRenderer canvas(width, height, view);
    if (!canvas.ok()) throw Failure(o.png + ": no canvas of " + o.size + " for that view");
    const kor::DrawCounts counts = kor::DrawBlob(*blob, 1, canvas);
    const auto saved = canvas.SavePng(kor::KorString(o.png));
    if (!saved) throw Failure(o.png + ": " + saved.error());
    std::printf("Groups: %zu\n", counts.groups);
    std::printf("Entities: %zu\n", counts.entities);
  });

  auto* find = image->add_subcommand("find", "Print the names of the entities near a point");
  find->add_option("FILE", o.file, "Image file, or a name in the images folder")->required();
  find->add_option("X", o.x, "x of the point")->required();
  find->add_option("Y", o.y, "y of the point")->required();
  find->add_option("RADIUS", o.radius, "Search radius, in image units")->required();
  find->callback([] {
    if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.radius) || o.radius < 0)
      throw UsageError("X, Y and RADIUS must be finite and RADIUS not negative");
    auto blob = MakeBlob(OpenImage(o.file), o.file);
    std::vector<kor::QuadSelection> found;
    kor::FindNearInBlob(*blob, {o.x, o.y}, o.radius, found);
    std::vector<kor::KorString> names;
    for (const auto& f : found) {
      kor::KorString name = kor::EntityName(f, *blob->image);
      if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(std::move(name));
    }
    for (const auto& name : names)
      std::printf("%s\n", name.ToUtf8().c_str());
  });
}

VFUTIL_COMMAND(AddImageCommand);

}  // namespace
}  // namespace vfutil
