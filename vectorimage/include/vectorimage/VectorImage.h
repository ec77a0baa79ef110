#pragma once
// The vector image object, its file format, its writer, and image paths and factories.
//
// File format (version 1, little-endian; every offset counts from the start of the file):
//
//   0   8  magic "KORVIMG" and 0x1A
//   8   4  version: 1
//   12  4  flags: bit 0 set when the image has heights; the other bits are 0
//   16  4  the file's size in bytes
//   20  4  section count n, at most 64
//   24  8n directory: per section its identifier (u32) and the offset of its header (u32)
//
// Each section starts at a multiple of 8 after the directory with its SectionHeader (the same
// identifier, the byte size of its records) and its records; sections do not overlap, and the
// bytes between them are padding. The known sections (VectorFormatEntities.h) hold their records
// exactly as in memory, except that each pointer field holds the offset of its target, 0 for
// null. A target must be where its kind lives: a record of the style, text style, arc or vertex
// section, a run of itemCount records of the item section, or a NUL-terminated text starting at an
// even offset of the string section; an item of a reserved kind has target 0. The layer section
// holds the layer name up to its first NUL. Every coordinate, arc direction and text height is
// finite. Sections of unknown identifiers are kept as they are and otherwise ignored.
//
// Loading checks all of the above against the buffer and fails cleanly on anything else; a loaded
// image written back gives the same bytes (with the height flag as it is now).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korutils/KorString.h"
#include "korutils/Result.h"
#include "vectorimage/Export.h"
#include "vectorimage/VectorFormatEntities.h"

namespace kor::vi {

inline constexpr char kImageMagic[8] = {'K', 'O', 'R', 'V', 'I', 'M', 'G', '\x1a'};
inline constexpr std::uint32_t kImageVersion = 1;
inline constexpr std::uint32_t kFlagHasHeights = 1;
inline constexpr std::size_t kMaxSections = 64;
// The file extension of images, without the dot.
inline constexpr char16_t kImageExtension[] = u"vimg";

class VECTORIMAGE_EXPORT VectorImage {
 public:
  VectorImage();
  virtual ~VectorImage();
  VectorImage(const VectorImage&) = delete;
  VectorImage& operator=(const VectorImage&) = delete;

  // Forgets the loaded image: no sections, no heights, empty layer name.
  virtual void Clear();
  // Loads the first `length` bytes of `buffer` (the whole file); false, and the image empty, when
  // they are no image or `length` lies beyond the buffer. The buffer is not kept or changed.
  [[nodiscard]] virtual bool Load(const std::shared_ptr<std::vector<std::uint8_t>>& buffer,
                                  std::size_t length);
  // Loads the whole file given; on failure the image is empty and the result says what was wrong
  // where ("section 0x30000 record 2: bad style").
  Status LoadBytes(std::span<const std::uint8_t> bytes);
  Status LoadBytes(std::string_view bytes);

  // The section's header, or null when the image has no such section.
  const void* Section(std::uint32_t id) const noexcept;
  std::u16string_view LayerName() const noexcept { return layer_; }
  [[nodiscard]] bool HasHeights() const noexcept { return hasHeights_; }
  void SetHasHeights(bool hasHeights) noexcept { hasHeights_ = hasHeights; }
  // Size of the image's bytes (the file it was loaded from); 0 when empty.
  std::size_t ByteSize() const noexcept { return size_; }

  std::span<const PointRecord> Points() const noexcept { return Span<PointRecord>(kPointSection); }
  std::span<const TextRecord> Texts() const noexcept { return Span<TextRecord>(kTextSection); }
  std::span<const ArcRecord> Arcs() const noexcept { return Span<ArcRecord>(kArcSection); }
  std::span<const VertexRecord> Vertices() const noexcept {
    return Span<VertexRecord>(kVertexSection);
  }
  std::span<const PolylineRecord> Polylines() const noexcept {
    return Span<PolylineRecord>(kPolylineSection);
  }
  std::span<const Style> Styles() const noexcept { return Span<Style>(kStyleSection); }
  std::span<const TextStyle> TextStyles() const noexcept {
    return Span<TextStyle>(kTextStyleSection);
  }

  // The writer's view of the image; see WriteVectorImage.
  const std::byte* Bytes() const noexcept { return arena_.get(); }

 private:
  struct Entry {
    std::uint32_t id;
    std::uint32_t offset;
  };
  template <class Record>
  std::span<const Record> Span(std::uint32_t id) const noexcept {
    const void* section = Section(id);
    if (!section) return {};
    return {Records<Record>(section),
            static_cast<const SectionHeader*>(section)->byteSize / sizeof(Record)};
  }
  // Empties the image and fails with `message`.
  Failure Fail(std::string message);

  std::unique_ptr<std::byte[]> arena_;
  std::size_t size_ = 0;
  std::vector<Entry> sections_;
  std::u16string_view layer_;
  bool hasHeights_ = false;
};

// The file bytes of an image: what it was loaded from, with the current height flag. An empty
// image gives a file without sections.
VECTORIMAGE_EXPORT std::string WriteVectorImage(const VectorImage& image);

// A path of an image file as the application writes it: "/" and "\\" both separate folders.
class VECTORIMAGE_EXPORT ImagePath {
 public:
  ImagePath() = default;
  explicit ImagePath(KorString text) : text_(std::move(text)) {}
  const KorString& Text() const noexcept { return text_; }
  // The path with "/" separators, for the file system.
  KorString Native() const;
  // The text before the last separator (repeated separators trimmed, "/" kept for the root;
  // empty without a separator), and the text after it (all of it without a separator).
  KorString ParentPart() const;
  KorString FileNamePart() const;
  [[nodiscard]] bool HasParent() const { return !ParentPart().empty(); }
  [[nodiscard]] bool HasFileName() const { return !FileNamePart().empty(); }

 private:
  KorString text_;
};

// Makes image objects and opens image files.
class VECTORIMAGE_EXPORT ImageFactory {
 public:
  virtual ~ImageFactory();
  // A new, empty image.
  virtual std::shared_ptr<VectorImage> Create() const;
  // Whether the path names an image file by its extension (".vimg", ignoring case).
  [[nodiscard]] virtual bool Accepts(const ImagePath& path) const;
  // The image in the file, or null when the file cannot be read (or is larger than 2147483647
  // bytes) or is no valid image.
  virtual std::shared_ptr<VectorImage> Open(const ImagePath& path) const;
};

}  // namespace kor::vi
