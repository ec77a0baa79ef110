/*
 * Tests the vector-image helpers against a fresh temporary folder per test, held in root_ from
 * TempRootsTest. EnsureImageFolder should trim a trailing separator, create the folder and return
 * the trimmed path. LoadVectorImageFile and LoadVectorImage should read whole .vimg files and
 * refuse bad ones with a fixed reason. OpenImageByName should go through a caller's ImageFactory,
 * and ImageFileName and ImageParentPath should split paths. LogCapture collects logged errors as
 * (site, count) pairs, so each test can state exactly which sites were logged.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"
#include "korutils/Files.h"
#include "vectorimage/ImageBuilder.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/vectorimages/LogSites.h"
#include "vfutils/vectorimages/VectorImageLib.h"

namespace kor {
namespace {

using Errors = std::vector<std::pair<std::string, int>>;
namespace site = logsite::VectorImageLib;

// Bytes of an image with one point, so a load can be checked by Points().size() == 1;
// dereferencing Build() assumes the build succeeds.
std::string SmallImage() {
  vi::ImageBuilder b;
  b.AddPoint({1, 2, 3});
  return *b.Build();
}

class VectorImageLib : public test::TempRootsTest {};

TEST_F(VectorImageLib, EnsureImageFolderDropsTheTrailingSeparatorAndCreatesIt) {
  struct Case {
    std::string given;
    std::string expected;
  };
  // Either separator at the end is dropped, and a nested path such as d/e/f is created in one
  // call.
  const Case cases[] = {
      {root_ / "a\\", root_ / "a"},
      {root_ / "b/", root_ / "b"},
      {root_ / "c", root_ / "c"},
      {root_ / "d/e/f", root_ / "d/e/f"},
  };
  test::LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(EnsureImageFolder(KorString(c.given)), KorString(c.expected));
    EXPECT_TRUE(std::filesystem::is_directory(c.expected));
  }
  // The root alone keeps its only separator instead of being trimmed.
  EXPECT_EQ(EnsureImageFolder(u"/"), u"/");
  EXPECT_TRUE(log.errors().empty());
  // The trimmed backslash must not survive as part of a folder name.
  EXPECT_FALSE(std::filesystem::exists(root_ / "a\\"));
}

TEST_F(VectorImageLib, EnsureImageFolderWithoutAFolderMeansTheImagesFolder) {
  EXPECT_EQ(EnsureImageFolder(), ImagesFolder());
  EXPECT_TRUE(std::filesystem::is_directory(ImagesFolder().ToUtf8()));
}

TEST_F(VectorImageLib, AFolderThatCannotBeCreatedIsLogged) {
  // A plain file where a folder is needed makes creation fail, yet the trimmed path is still
  // returned and kCreateFolder is logged once.
  test::WriteFile(root_ / "file", "x");
  test::LogCapture log;
  EXPECT_EQ(EnsureImageFolder(KorString(root_ / "file/sub/")), KorString(root_ / "file/sub"));
  EXPECT_EQ(log.errors(), test::Sites({site::kCreateFolder}));
}

TEST_F(VectorImageLib, LoadsAWholeFile) {
  test::WriteFile(root_ / "images/site.vimg", SmallImage());
  std::shared_ptr<vi::VectorImage> image;
  ASSERT_TRUE(LoadVectorImage(KorString(root_ / "images"), u"site.vimg", image));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Points().size(), 1u);
  // A folder given with a backslash, or ending in one, names the same file.
  ASSERT_TRUE(LoadVectorImage(KorString(root_.path() + "\\images\\"), u"site.vimg", image));
  EXPECT_NE(image, nullptr);
}

TEST_F(VectorImageLib, FailuresLeaveNoImage) {
  test::WriteFile(root_ / "empty.vimg", "");
  test::WriteFile(root_ / "junk.vimg", "junk");
  std::filesystem::create_directories(root_ / "folder.vimg");
  // A FIFO opened for reading could block, so the loader has to refuse it by its type.
  ASSERT_EQ(::mkfifo((root_ / "fifo.vimg").c_str(), 0644), 0);
  {
    // Larger than the limit, without using the disk: a sparse file.
    const int fd = ::open((root_ / "huge.vimg").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 2147483648 is one byte past the 2147483647 limit in the expected reason.
    ASSERT_EQ(::ftruncate(fd, 2147483648LL), 0);
    ::close(fd);
  }
  struct Case {
    const char16_t* name;
    const char* why;
    Errors logged;
  };
  // Every case logs nothing: the reason travels only in the result's error text.
  const Case cases[] = {
      {u"missing.vimg", "cannot be opened", {}},
      {u"empty.vimg", "too short for an image header", {}},  // read whole, refused by the image
      {u"junk.vimg", "too short for an image header", {}},
      {u"huge.vimg", "larger than 2147483647 bytes", {}},
      {u"folder.vimg", "is a folder, not a file", {}},
      {u"fifo.vimg", "is not a regular file", {}},  // refused at once, never waited on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(KorString(c.name).ToUtf8());
    test::LogCapture log;
    // The Result form carries the reason; the bool form below must also reset the caller's
    // pointer, which is why image starts non-null.
    const auto loaded = LoadVectorImageFile(root_.kpath(), c.name);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), c.why);
    EXPECT_EQ(log.errors(), c.logged);
    auto image = std::make_shared<vi::VectorImage>();
    EXPECT_FALSE(LoadVectorImage(root_.kpath(), c.name, image));
    EXPECT_EQ(image, nullptr);
  }
}

// Records each path text it is asked for, then opens through the base factory; paths is mutable
// because Open is const.
class RecordingFactory : public vi::ImageFactory {
 public:
  std::shared_ptr<vi::VectorImage> Open(const vi::ImagePath& path) const override {
    paths.push_back(path.Text());
    return vi::ImageFactory::Open(path);
  }
  mutable std::vector<KorString> paths;
};

TEST_F(VectorImageLib, OpenImageByNameAsksTheFactory) {
  test::WriteFile(root_ / "maps/site.vimg", SmallImage());
  RecordingFactory factory;
  const auto image = OpenImageByName(KorString(root_ / "maps"), u"site.vimg", factory);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Points().size(), 1u);
  // The factory sees folder and name joined by a backslash even though root_ uses forward slashes.
  EXPECT_EQ(factory.paths, std::vector<KorString>{KorString(root_ / "maps") + u"\\site.vimg"});
  // A missing file comes back as a null image, not an error.
  EXPECT_EQ(OpenImageByName(root_.kpath(), u"none.vimg", factory), nullptr);
}

TEST(ImagePathParts, FileNameAndParent) {
  struct Case {
    const char16_t* path;
    const char16_t* name;
    const char16_t* parent;
  };
  const Case cases[] = {
      {u"maps/site.vimg", u"site.vimg", u"maps"},
      {u"C:\\Data\\maps\\site.vimg", u"site.vimg", u"C:\\Data\\maps"},
      {u"/site.vimg", u"site.vimg", u"/"},
      {u"site.vimg", u"site.vimg", u"site.vimg"},  // no parent: unchanged
      {u"maps/", u"maps/", u"maps/"},              // no file name: unchanged
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(KorString(c.path).ToUtf8());
    EXPECT_EQ(ImageFileName(c.path), c.name);
    EXPECT_EQ(ImageParentPath(c.path), c.parent);
  }
}

}  // namespace
}  // namespace kor
