/*
 * Tests the vector image format end to end. ImageBuilder writes a file, and VectorImage loads it,
 * turning the file offsets stored in records into pointers at the loaded records. WriteVectorImage
 * then writes it back byte for byte. The format tests find sections through the file's directory
 * with the small helpers below. They corrupt one field at a time and require each load to fail
 * with a message and leave no sections. The path tests cover splitting on either separator and
 * opening files through ImageFactory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "TestSupport.h"
#include "vectorimage/ImageBuilder.h"
#include "vectorimage/LogSites.h"
#include "vectorimage/VectorImage.h"

namespace kor::vi {
namespace {

// One of everything: two styles, a text style, a point, a text, an arc and a polyline through
// two vertices and the arc.
ImageBuilder Everything() {
  ImageBuilder b;
  b.SetLayerName(u"roads");
  // AddStyle returns the index later handed to points and polylines; red is the first style, so
  // anything using it must resolve to Styles()[0].
  const auto red = b.AddStyle({255, 0, 0, 0, 2});
  b.AddStyle({0, 0, 255, 1, 1});
  const auto big = b.AddTextStyle({0, 900, 2.5f});
  b.AddPoint({10, 20, 3}, red);
  // No style given, so this point loads with a null style pointer.
  b.AddPoint({11, 21, 0});
  b.AddText({5, 6, 0}, u"Main St", big);
  const auto v0 = b.AddVertex({0, 0, 0});
  const auto v1 = b.AddVertex({10, 0, 1});
  const auto arc = b.AddArc({10, 0, 1}, {10, 5, 1}, {15, 5, 1}, 1.0);
  const ItemRef items[] = {{kItemVertex, v0}, {kItemVertex, v1}, {kItemArc, arc}};
  b.AddPolyline(items, red);
  return b;
}

std::string Bytes(const ImageBuilder& b) {
  const Result<std::string> built = b.Build();
  // A failed build is reported through the test and yields empty bytes, which then fail to load.
  EXPECT_TRUE(built.ok()) << built.error();
  return built ? *built : std::string();
}

std::uint32_t Read32(const std::string& s, std::size_t at) {
  std::uint32_t v;
  // memcpy reads in native byte order and avoids a misaligned 32-bit access.
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
void Write32(std::string& s, std::size_t at, std::uint32_t v) {
  std::memcpy(s.data() + at, &v, 4);
}
void Write64(std::string& s, std::size_t at, std::uint64_t v) {
  std::memcpy(s.data() + at, &v, 8);
}
// Offset of a section's header in the file, from the directory.
std::size_t SectionAt(const std::string& s, std::uint32_t id) {
  // The count of sections sits at byte 20, followed by one 8-byte directory entry per section from
  // byte 24: the section id, then the offset of its header. If the id is missing, the function
  // returns 0 after recording a test failure.
  for (std::uint32_t i = 0; i < Read32(s, 20); ++i)
    if (Read32(s, 24 + 8 * i) == id) return Read32(s, 28 + 8 * i);
  ADD_FAILURE() << "no section " << id;
  return 0;
}

TEST(ImageFormat, LoadsRecordsWithTheirPointersResolved) {
  VectorImage image;
  const Status loaded = image.LoadBytes(Bytes(Everything()));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(image.LayerName(), u"roads");
  EXPECT_FALSE(image.HasHeights());

  ASSERT_EQ(image.Points().size(), 2u);
  EXPECT_EQ(image.Points()[0].x, 10);
  EXPECT_EQ(image.Points()[0].z, 3);
  ASSERT_NE(image.Points()[0].style, nullptr);
  // Colour puts the style's red of 255 in the low byte, giving 0x0000FF.
  EXPECT_EQ(Colour(*image.Points()[0].style), 0x0000FFu);
  EXPECT_EQ(image.Points()[1].style, nullptr);

  ASSERT_EQ(image.Texts().size(), 1u);
  EXPECT_EQ(std::u16string_view(image.Texts()[0].text), u"Main St");
  EXPECT_EQ(image.Texts()[0].textStyle->angle, 900);
  EXPECT_EQ(image.Texts()[0].textStyle->height, 2.5f);

  ASSERT_EQ(image.Polylines().size(), 1u);
  const PolylineRecord& line = image.Polylines()[0];
  ASSERT_EQ(line.itemCount, 3u);
  // Fields of the packed records are read by value: a reference to one may be misaligned.
  const Style* style = line.style;
  const std::uint32_t kind = line.items[1].kind;
  const void* vertex = line.items[1].target;
  const void* arc = line.items[2].target;
  // Comparing against the loaded arrays shows every item and style resolved to a record inside
  // this same image.
  EXPECT_EQ(style, &image.Styles()[0]);
  EXPECT_EQ(kind, kItemVertex);
  EXPECT_EQ(vertex, &image.Vertices()[1]);
  EXPECT_EQ(arc, &image.Arcs()[0]);
  EXPECT_EQ(image.Arcs()[0].centreY, 5);

  // The section headers are where the entity names count from.
  const auto* header = static_cast<const SectionHeader*>(image.Section(kPolylineSection));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->id, kPolylineSection);
  EXPECT_EQ(header->byteSize, 20u);
  EXPECT_EQ(static_cast<const void*>(header + 1), &line);
  EXPECT_EQ(image.Section(0x12345), nullptr);
}

TEST(ImageFormat, WritingALoadedImageGivesItsBytesBack) {
  const std::string bytes = Bytes(Everything());
  VectorImage image;
  ASSERT_TRUE(image.LoadBytes(bytes));
  // An unchanged loaded image must write exactly the bytes it was loaded from.
  EXPECT_EQ(WriteVectorImage(image), bytes);

  // The height flag is the one thing that may change, and it is written as it is now.
  image.SetHasHeights(true);
  const std::string flagged = WriteVectorImage(image);
  VectorImage again;
  ASSERT_TRUE(again.LoadBytes(flagged));
  EXPECT_TRUE(again.HasHeights());
  EXPECT_EQ(WriteVectorImage(again), flagged);

  // An image that never loaded writes a file without sections, which loads.
  VectorImage empty;
  // Loading the empty file into an image that already holds records must replace them.
  const Status reloaded = again.LoadBytes(WriteVectorImage(empty));
  ASSERT_TRUE(reloaded) << reloaded.error();
  EXPECT_TRUE(again.Points().empty());
}

TEST(ImageFormat, TheLoadOperationTakesASharedBufferAndItsLength) {
  const std::string bytes = Bytes(Everything());
  auto buffer = std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  buffer->push_back(0);  // a longer buffer: only `length` bytes count
  VectorImage image;
  // Only the first length bytes are read, and that length must equal the file size in the header,
  // so both longer lengths fail.
  EXPECT_TRUE(image.Load(buffer, bytes.size()));
  EXPECT_FALSE(image.Load(buffer, buffer->size()));  // the file size no longer matches
  EXPECT_FALSE(image.Load(buffer, buffer->size() + 1));
  EXPECT_FALSE(image.Load(nullptr, 0));
  // The failed loads after a good one leave the image with no sections.
  EXPECT_EQ(image.Section(kPointSection), nullptr);
}

TEST(ImageFormat, EveryTruncationFailsCleanly) {
  const std::string bytes = Bytes(Everything());
  VectorImage image;
  // Every prefix shorter than the file, including zero bytes, must fail with a message and leave
  // ByteSize at 0.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const Status loaded = image.LoadBytes(std::string_view(bytes).substr(0, n));
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(loaded.error().empty());
    EXPECT_EQ(image.ByteSize(), 0u);
  }
}

TEST(ImageFormat, MalformedFilesAreRefused) {
  const std::string good = Bytes(Everything());
  const std::size_t points = SectionAt(good, kPointSection);
  const std::size_t texts = SectionAt(good, kTextSection);
  const std::size_t items = SectionAt(good, kItemSection);
  const std::size_t polylines = SectionAt(good, kPolylineSection);
  const std::size_t arcs = SectionAt(good, kArcSection);
  const std::size_t strings = SectionAt(good, kStringSection);
  const std::size_t styles = SectionAt(good, kStyleSection);
  const std::size_t vertices = SectionAt(good, kVertexSection);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();

  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  };
  // The cases use this layout. The file header holds the magic at 0, the version at 8, flags at
  // 12, file size at 16 and section count at 20. Each section starts with an 8-byte header of id
  // and byte size, so fields sit at section + 8 + offset. Point records are 32 bytes, so 40 is not
  // a multiple. Two points end 72 bytes after the point header, where the text section starts.
  const Case cases[] = {
      {"magic", [](std::string& s) { s[0] = 'X'; }},
      {"version", [](std::string& s) { Write32(s, 8, 2); }},
      {"unknown flag", [](std::string& s) { Write32(s, 12, 2); }},
      {"file size", [](std::string& s) { Write32(s, 16, Read32(s, 16) - 8); }},
      {"section count", [](std::string& s) { Write32(s, 20, 1000); }},
      {"offset past the end", [&](std::string& s) { Write32(s, 28, Read32(s, 16)); }},
      {"offset inside the directory", [](std::string& s) { Write32(s, 28, 24); }},
      {"misaligned offset", [](std::string& s) { Write32(s, 28, Read32(s, 28) + 4); }},
      {"header names another section", [&](std::string& s) { Write32(s, points, kTextSection); }},
      {"size past the end", [&](std::string& s) { Write32(s, points + 4, 0x7FFFFFF0); }},
      {"size not a multiple of the record",
       [&](std::string& s) { Write32(s, points + 4, 32 + 8); }},
      {"overlapping sections",
       [&](std::string& s) {
         // The point section grows (by whole records) over the text section that follows it.
         ASSERT_EQ(texts, points + 72);
         // 96 bytes is three points, one more than exist, reaching 24 bytes into the text section.
         Write32(s, points + 4, 96);
       }},
      {"section listed twice",
       [&](std::string& s) {
         // The second directory entry names the first entry's section at its offset.
         Write32(s, 32, Read32(s, 24));
         // Copies both the id and the offset, so the two entries describe the same section.
         Write32(s, 36, Read32(s, 28));
       }},
      {"style offset out of range", [&](std::string& s) { Write64(s, points + 8 + 24, 1u << 20); }},
      {"style offset between records",
       [&](std::string& s) { Write64(s, points + 8 + 24, styles + 8 + 4); }},
      {"style offset in another section",
       [&](std::string& s) { Write64(s, points + 8 + 24, points + 8); }},
      {"text offset outside the strings", [&](std::string& s) { Write64(s, texts + 8 + 24, 8); }},
      {"odd text offset", [&](std::string& s) { Write64(s, texts + 8 + 24, strings + 8 + 1); }},
      {"text without its NUL",
       [&](std::string& s) {
         const std::size_t size = Read32(s, strings + 4);
         // Overwrites the last two bytes of the strings section, the final UTF-16 NUL, so the last
         // string runs past its section.
         std::memset(s.data() + strings + 8 + size - 2, 'x', 2);
       }},
      {"item pointing between vertices",
       [&](std::string& s) { Write64(s, items + 8 + 4, vertices + 8 + 8); }},
      {"arc item pointing at a vertex",
       [&](std::string& s) { Write64(s, items + 8 + 24 + 4, vertices + 8); }},
      {"reserved item kind with a target", [&](std::string& s) { Write32(s, items + 8, 7); }},
      {"item count beyond the items", [&](std::string& s) { Write32(s, polylines + 8 + 16, 4); }},
      {"items missing", [&](std::string& s) { Write64(s, polylines + 8 + 8, 0); }},
      {"NaN point", [&](std::string& s) { std::memcpy(s.data() + points + 8, &nan, sizeof nan); }},
      {"infinite vertex",
       [&](std::string& s) { std::memcpy(s.data() + vertices + 8 + 40, &inf, sizeof inf); }},
      {"NaN arc direction",
       [&](std::string& s) { std::memcpy(s.data() + arcs + 8 + 72, &nan, sizeof nan); }},
  };
  // Each case spoils a fresh copy. Items are 12 bytes, a 4-byte kind then an 8-byte target, so
  // items + 8 + 24 + 4 is the arc item's target. The polyline's item count sits 16 bytes into its
  // record.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    c.spoil(bad);
    VectorImage image;
    const Status loaded = image.LoadBytes(bad);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(loaded.error().empty());
    // A refused file must leave the image with no sections.
    EXPECT_EQ(image.Section(kPointSection), nullptr);
  }
}

TEST(ImageFormat, ReservedItemKindsWithoutTargetLoad) {
  ImageBuilder b;
  const auto v = b.AddVertex({1, 2, 0});
  // Kind 5 with target 0 loads with a null target, while kind 7 with a target was refused in the
  // malformed cases.
  const ItemRef items[] = {{5, 0}, {kItemVertex, v}};
  b.AddPolyline(items);
  VectorImage image;
  const Status loaded = image.LoadBytes(Bytes(b));
  ASSERT_TRUE(loaded) << loaded.error();
  // The packed item is copied before its fields are read, for the alignment reason given above.
  const PolylineItem item = image.Polylines()[0].items[0];
  const std::uint32_t kind = item.kind;
  const void* target = item.target;
  EXPECT_EQ(kind, 5u);
  EXPECT_EQ(target, nullptr);
}

TEST(ImageFormat, BuilderRefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* what;
    std::function<void(ImageBuilder&)> add;
  };
  const Case cases[] = {
      {"no such style",
       [](ImageBuilder& b) {
         // No style has been added, so index 3 names none.
         b.AddPoint({0, 0, 0}, 3);
       }},
      {"no such vertex",
       [](ImageBuilder& b) {
         const ItemRef items[] = {{kItemVertex, 0}};
         b.AddPolyline(items);
       }},
      {"no such arc",
       [](ImageBuilder& b) {
         const ItemRef items[] = {{kItemArc, 2}};
         b.AddPolyline(items);
       }},
      {"NaN vertex",
       [](ImageBuilder& b) {
         b.AddVertex({NAN, 0, 0});
       }},
      {"infinite text",
       [](ImageBuilder& b) {
         b.AddText({0, INFINITY, 0}, u"a");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    c.add(b);
    const Result<std::string> built = b.Build();
    EXPECT_FALSE(built);
    EXPECT_FALSE(built.error().empty());
  }
}

TEST(ImageFormat, RecordCountLogsASizeThatIsNotAMultiple) {
  test::LogCapture log;
  // Two header words, id and byte size, then room for two 32-byte records; alignas(8) matches the
  // alignment sections need. A size of 70 holds 2 whole records and logs the leftover bytes, 64
  // gives 2 silently, and null gives 0.
  alignas(8) std::uint32_t section[2 + 16] = {kPointSection, 70};
  EXPECT_EQ(RecordCount(section, 32), 2u);
  EXPECT_EQ(log.errors(), test::Sites({logsite::VectorFormatEntities::kRecordSize}));
  log.clear();
  section[1] = 64;
  EXPECT_EQ(RecordCount(section, 32), 2u);
  EXPECT_EQ(RecordCount(nullptr, 32), 0u);
  EXPECT_TRUE(log.errors().empty());
}

TEST(ImagePaths, BothSeparatorsSplitAPath) {
  struct Case {
    const char16_t* path;
    const char16_t* parent;
    const char16_t* name;
  };
  // A run of separators splits like one, so "a//b.vimg" has parent "a". A root parent stays "/", a
  // bare name has an empty parent, and a trailing separator leaves an empty name.
  const Case cases[] = {
      {u"a/b.vimg", u"a", u"b.vimg"},
      {u"C:\\maps\\site.vimg", u"C:\\maps", u"site.vimg"},
      {u"/b.vimg", u"/", u"b.vimg"},
      {u"a//b.vimg", u"a", u"b.vimg"},
      {u"b.vimg", u"", u"b.vimg"},
      {u"a/", u"a", u""},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(KorString(c.path).ToUtf8());
    const ImagePath p{KorString(c.path)};
    EXPECT_EQ(p.ParentPart(), c.parent);
    EXPECT_EQ(p.FileNamePart(), c.name);
  }
  // Native turns backslashes into forward slashes.
  EXPECT_EQ(ImagePath(KorString(u"C:\\maps\\a.vimg")).Native(), u"C:/maps/a.vimg");
}

TEST(ImagePaths, TheFactoryOpensImageFiles) {
  test::TempFolder dir;
  test::WriteFile(dir / "site.VIMG", Bytes(Everything()));
  test::WriteFile(dir / "junk.vimg", "not an image");
  ImageFactory factory;
  // The extension check ignores case, and ".vimg" alone is refused.
  EXPECT_TRUE(factory.Accepts(ImagePath(KorString(dir / "site.VIMG"))));
  EXPECT_FALSE(factory.Accepts(ImagePath(KorString(u"site.png"))));
  EXPECT_FALSE(factory.Accepts(ImagePath(KorString(u".vimg"))));

  // Mixed separators reach the same file. Open returns null both for content that fails to load
  // and for a missing file.
  const auto image = factory.Open(ImagePath(KorString(dir.path() + "\\site.VIMG")));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Points().size(), 2u);
  EXPECT_EQ(factory.Open(ImagePath(KorString(dir / "junk.vimg"))), nullptr);
  EXPECT_EQ(factory.Open(ImagePath(KorString(dir / "missing.vimg"))), nullptr);
}

}  // namespace
}  // namespace kor::vi
