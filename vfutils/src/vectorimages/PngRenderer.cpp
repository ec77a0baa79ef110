/*
 * Renders drawing calls from the vector image code into an in-memory RGB image with cairo, then
 * encodes it as PNG bytes or a file. The constructor builds a Canvas that maps image coordinates
 * to pixels by centring the view and flipping y. Lines gather in one pending cairo path that
 * Canvas::Stroke draws with the current pen; any call that starts its own path or reads the pixels
 * (points, labels, pen changes, clearing, encoding) first strokes or drops that path. When
 * construction fails, canvas_ stays null, ok() is false, and every other call does nothing or
 * fails.
 */
#include "vfutils/vectorimages/PngRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "korutils/Files.h"

namespace kor {
namespace {

// Largest width or height in pixels the constructor accepts.
constexpr int kMaxSide = 16384;

// The low byte is red, the next green, the third blue, so 0x0000FF sets pure red and 0xFFFFFF
// white.
void SetColour(cairo_t* cr, std::uint32_t colour) {
  cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                       ((colour >> 16) & 0xFF) / 255.0);
}

// cairo's PNG stream callback: closure is the std::string that PngBytes passes, and each chunk is
// appended to it.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Owns the cairo surface and context and keeps the view mapping together with the pen, brush and
// pending-path state shared by the renderer's calls.
struct PngRenderer::Canvas {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  double scale = 1.0;  // pixels per image unit
  double left = 0.0;   // image coordinates of the canvas' upper left corner
  double top = 0.0;
  int width = 0;
  int height = 0;
  // Lines are gathered into one path and stroked when the pen changes, or once the path holds
  // kLinesPerStroke of them: cairo's stroker holds the outline of a whole path at once, some
  // kilobytes a line, so a path of a million lines would take gigabytes.
  static constexpr std::size_t kLinesPerStroke = 4096;
  // Count of lines in the pending path, compared with kLinesPerStroke.
  std::size_t pendingLines = 0;
  std::uint32_t penColour = 0;
  double penWidth = 1.0;
  // 0 or any unlisted value is solid, 1 to 4 are dash patterns, and 5 draws nothing.
  int penStyle = 0;
  // True once DrawLine has added to the path and Stroke has not yet drawn it.
  bool pending = false;
  // Fill colour for DrawPoint, set by SetBrush.
  std::uint32_t brush = 0x0000C8;

  ~Canvas() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
  // Example: with left 0, top 100 and scale 2, the image point (10, 90) lands on pixel (20, 20).
  // Returns false for infinite or NaN results, and callers then skip the point.
  bool ToPixel(const MaskedPoint& p, double& x, double& y) const {
    x = (p.x - left) * scale;
    y = (top - p.y) * scale;
    return std::isfinite(x) && std::isfinite(y);
  }
  void Stroke() {
    if (!pending) return;
    pending = false;
    pendingLines = 0;
    // Pen style 5 throws the gathered lines away instead of drawing them.
    if (penStyle == 5) {
      cairo_new_path(cr);
      return;
    }
    SetColour(cr, penColour);
    cairo_set_line_width(cr, penWidth);
    // Dash lengths are multiples of the pen width; a dash pen 2 wide draws 12 on and 6 off.
    const double w = penWidth;
    static const double kDash[] = {6, 3};
    static const double kDot[] = {1, 2};
    static const double kDashDot[] = {6, 3, 1, 3};
    static const double kDashDotDot[] = {6, 3, 1, 3, 1, 3};
    double dashes[6];
    auto use = [&](const double* pattern, int n) {
      for (int i = 0; i < n; ++i)
        dashes[i] = pattern[i] * w;
      cairo_set_dash(cr, dashes, n, 0);
    };
    switch (penStyle) {
      case 1:
        use(kDash, 2);
        break;
      case 2:
        use(kDot, 2);
        break;
      case 3:
        use(kDashDot, 4);
        break;
      case 4:
        use(kDashDotDot, 6);
        break;
      default:
        // The dash is reset on every stroke, because DrawMarkedPoint also changes it on the shared
        // context.
        cairo_set_dash(cr, nullptr, 0, 0);
        break;
    }
    cairo_stroke(cr);
  }
};

// Any invalid size or view returns before canvas_ is set. The unique_ptr then frees whatever cairo
// objects were made, and ok() reports false.
PngRenderer::PngRenderer(int width, int height, const QuadBox& view) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || !view.IsValid() ||
      !std::isfinite(view.Width()) || !std::isfinite(view.Height()))
    return;
  auto canvas = std::make_unique<Canvas>();
  canvas->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(canvas->surface) != CAIRO_STATUS_SUCCESS) return;
  canvas->cr = cairo_create(canvas->surface);
  if (cairo_status(canvas->cr) != CAIRO_STATUS_SUCCESS) return;
  canvas->width = width;
  canvas->height = height;
  // A view of no extent (one point) is shown one unit wide.
  const double vw = std::max(view.Width(), 1e-9), vh = std::max(view.Height(), 1e-9);
  // The smaller ratio fits the whole view, and the other axis shows more. Example: 200x100 pixels
  // on a 10x10 view gives scale 10, left -5 and top 10, so x runs from -5 to 15 and y from 0 to
  // 10.
  canvas->scale = std::min(width / vw, height / vh);
  canvas->left = (view.left + view.right) * 0.5 - width * 0.5 / canvas->scale;
  canvas->top = (view.bottom + view.top) * 0.5 + height * 0.5 / canvas->scale;
  cairo_set_line_cap(canvas->cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(canvas->cr, CAIRO_LINE_JOIN_ROUND);
  canvas_ = std::move(canvas);
  // A fresh canvas starts white.
  Clear(0xFFFFFF);
}

PngRenderer::~PngRenderer() = default;

bool PngRenderer::ok() const noexcept {
  return canvas_ != nullptr;
}

void PngRenderer::Clear(std::uint32_t colour) {
  if (!canvas_) return;
  // Lines not yet stroked are dropped, not painted over.
  canvas_->pending = false;
  canvas_->pendingLines = 0;
  cairo_new_path(canvas_->cr);
  SetColour(canvas_->cr, colour);
  cairo_paint(canvas_->cr);
}

void PngRenderer::SetPen(std::uint32_t colour, std::int32_t width, std::int8_t style) {
  if (!canvas_) return;
  // Width is clamped to 1 to 64 pixels, so 0 or a negative width draws 1 pixel wide.
  const double w = std::clamp<double>(width, 1.0, 64.0);
  // An unchanged pen keeps gathering into the same path; a change first strokes the pending lines
  // with the old pen.
  if (colour == canvas_->penColour && w == canvas_->penWidth && style == canvas_->penStyle) return;
  canvas_->Stroke();
  canvas_->penColour = colour;
  canvas_->penWidth = w;
  canvas_->penStyle = style;
}

void PngRenderer::SetBrush(std::uint32_t colour, std::int32_t) {
  if (canvas_) canvas_->brush = colour;
}

void PngRenderer::DrawLine(const MaskedPoint& from, const MaskedPoint& to) {
  if (!canvas_) return;
  double x0, y0, x1, y1;
  if (!canvas_->ToPixel(from, x0, y0) || !canvas_->ToPixel(to, x1, y1)) return;
  // Each line is its own subpath, so consecutive lines are not joined even when they share an end.
  cairo_move_to(canvas_->cr, x0, y0);
  cairo_line_to(canvas_->cr, x1, y1);
  canvas_->pending = true;
  if (++canvas_->pendingLines >= Canvas::kLinesPerStroke) canvas_->Stroke();
}

void PngRenderer::DrawPoint(const MaskedPoint& point) {
  if (!canvas_) return;
  double x, y;
  if (!canvas_->ToPixel(point, x, y)) return;
  // The pending lines are stroked first; otherwise cairo_new_path would discard them.
  canvas_->Stroke();
  cairo_t* cr = canvas_->cr;
  cairo_new_path(cr);
  cairo_arc(cr, x, y, 3.0, 0, 2 * std::numbers::pi);
  SetColour(cr, canvas_->brush);
  cairo_fill(cr);
}

void PngRenderer::DrawMarkedPoint(const MaskedPoint& point) {
  if (!canvas_) return;
  // DrawPoint strokes the pending lines, so the ring below starts from an empty path.
  DrawPoint(point);
  double x, y;
  if (!canvas_->ToPixel(point, x, y)) return;
  cairo_t* cr = canvas_->cr;
  cairo_new_path(cr);
  cairo_arc(cr, x, y, 7.0, 0, 2 * std::numbers::pi);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_line_width(cr, 2.0);
  // A red ring of radius 7 pixels and width 2 around the filled dot.
  SetColour(cr, 0x0000FF);
  cairo_stroke(cr);
}

void PngRenderer::DrawLabel(const BlobLabel& label) {
  if (!canvas_ || !label.text || label.charCount == 0) return;
  double x, y;
  if (!canvas_->ToPixel({label.x, label.y, label.z, 7}, x, y)) return;
  // The style height in image units times the scale gives the font size in pixels. A label without
  // a style gets size 0 and is skipped.
  const double size = (label.style ? std::fabs(label.style->height) : 0.0) * canvas_->scale;
  // Text under one pixel, NaN, or over four times the larger canvas side is not drawn.
  if (!(size >= 1.0) || size > 4.0 * std::max(canvas_->width, canvas_->height)) return;
  canvas_->Stroke();
  cairo_t* cr = canvas_->cr;
  // save/restore keeps the translation, rotation and font from reaching later drawing.
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // Along e1 on the canvas (y grows downwards there).
  if (label.e1x != 0.0f || label.e1y != 0.0f)
    cairo_rotate(cr, std::atan2(-double(label.e1y), double(label.e1x)));
  const int font = label.style ? label.style->font : 0;
  cairo_select_font_face(cr,
                         font == 1   ? "serif"
                         : font == 2 ? "monospace"
                                     : "sans",
                         CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_new_path(cr);
  // The baseline is 0.8 of the size below the anchor, so the text hangs below its anchor point.
  cairo_move_to(cr, 0, size * 0.8);
  const std::string text = Utf16ToUtf8(std::u16string_view(label.text, label.charCount));
  cairo_show_text(cr, text.c_str());
  cairo_restore(cr);
}

void PngRenderer::GetViewCorners(QuadPoint& a, QuadPoint& b) {
  if (!canvas_) {
    a = b = {};
    return;
  }
  // a is the lower-left and b the upper-right corner of the canvas in image coordinates, the
  // inverse of ToPixel.
  a = {canvas_->left, canvas_->top - canvas_->height / canvas_->scale};
  b = {canvas_->left + canvas_->width / canvas_->scale, canvas_->top};
}

Result<std::string> PngRenderer::PngBytes() {
  if (!canvas_) return Fail("no canvas");
  // Pending lines are drawn before the pixels are read.
  canvas_->Stroke();
  cairo_surface_flush(canvas_->surface);
  std::string png;
  if (cairo_surface_write_to_png_stream(canvas_->surface, Append, &png) != CAIRO_STATUS_SUCCESS)
    return Fail("the image could not be encoded");
  return png;
}

Status PngRenderer::SavePng(const KorString& path) {
  auto png = PngBytes();
  if (!png) return Fail(png.error());
  if (!WriteWholeFile(path, *png)) return Fail("cannot be written");
  return {};
}

}  // namespace kor
