/*
 * Finds or creates the image folder, reads a vector image file whole into memory and parses it,
 * and splits or joins image paths. LoadVectorImageFile returns the reason for a failure, and
 * LoadVectorImage turns that into a null image and false.
 */
#include "vfutils/vectorimages/VectorImageLib.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "korutils/Files.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/vectorimages/LogSites.h"

namespace kor {
namespace {

namespace site = logsite::VectorImageLib;

// The largest 32-bit signed integer; larger files are refused before the buffer is allocated.
constexpr std::int64_t kMaxImageBytes = 2147483647;

bool IsSeparator(char16_t c) {
  return c == u'/' || c == u'\\';
}

}  // namespace

KorString EnsureImageFolder(const KorString& folder) {
  // An empty folder means the images folder. A trailing separator is removed unless the text is
  // only that one character.
  KorString text = folder.empty() ? ImagesFolder() : folder;
  if (text.length() > 1 && IsSeparator(text[text.length() - 1]))
    text = text.Left(text.length() - 1);
  const KorString native = vi::ImagePath(text).Native();
  // A folder that cannot be created is only logged; the text is returned either way.
  if (!native.empty() && !FolderExists(native) && !CreateFolder(native))
    KOR_LOG(site::kCreateFolder, "");
  return text;
}

Result<std::shared_ptr<vi::VectorImage>> LoadVectorImageFile(const KorString& folder,
                                                             const KorString& fileName) {
  KorString joined = folder;
  // Adds a slash unless the folder already ends in either separator; an empty folder leaves the
  // file name as given.
  if (!joined.empty() && !IsSeparator(joined[joined.length() - 1])) joined += u"/";
  joined += fileName;
  const KorString path = vi::ImagePath(joined).Native();

  KorFile file;
  if (!file.Open(path, KorFile::kRead)) {
    // KorFile refuses what is no regular file at once, a FIFO included, and says which.
    if (errno == EISDIR) return Fail("is a folder, not a file");
    if (errno == EINVAL) return Fail("is not a regular file");
    return Fail("cannot be opened");
  }
  const std::int64_t size = file.Size();
  if (size < 0) return Fail("its size cannot be read");
  if (size > kMaxImageBytes) return Fail("larger than 2147483647 bytes");
  // The whole file is read into one buffer sized from the reported size.
  auto buffer = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
  const std::int64_t read = file.Read(buffer->data(), buffer->size());
  // A short read closes the file and fails; a failed close is only logged.
  if (read != size) {
    if (!file.Close()) KOR_LOG(site::kCloseAfterShortRead, "");
    KOR_LOG(site::kShortRead, "");
    return Fail("could not be read whole");
  }
  if (!file.Close()) KOR_LOG(site::kCloseAfterRead, "");

  auto image = std::make_shared<vi::VectorImage>();
  if (Status loaded = image->LoadBytes(*buffer); !loaded) return Fail(loaded.error());
  return image;
}

bool LoadVectorImage(const KorString& folder, const KorString& fileName,
                     std::shared_ptr<vi::VectorImage>& image) {
  auto loaded = LoadVectorImageFile(folder, fileName);
  // On failure the caller's image is reset to null.
  image = loaded ? std::move(*loaded) : nullptr;
  return image != nullptr;
}

std::shared_ptr<vi::VectorImage> OpenImageByName(const KorString& folder, const KorString& name,
                                                 const vi::ImageFactory& factory) {
  // Folder and name are joined with a backslash, whatever the folder already ends with.
  return factory.Open(vi::ImagePath(folder + u"\\" + name));
}

KorString ImageFileName(const KorString& path) {
  const vi::ImagePath p(path);
  // Returns the path unchanged unless it has both a parent and a file name; ImageParentPath below
  // does the same.
  return p.HasParent() && p.HasFileName() ? p.FileNamePart() : path;
}

KorString ImageParentPath(const KorString& path) {
  const vi::ImagePath p(path);
  return p.HasParent() && p.HasFileName() ? p.ParentPart() : path;
}

}  // namespace kor
