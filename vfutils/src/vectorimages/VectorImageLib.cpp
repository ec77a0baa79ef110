#include "vfutils/vectorimages/VectorImageLib.h"

#include <cstdint>
#include <vector>

#include "korutils/Files.h"
#include "korutils/Log.h"
#include "vfutils/folders/AppFolders.h"

namespace kor {
namespace {

constexpr const char* kModule = "VectorImageLib";
constexpr std::int64_t kMaxImageBytes = 2147483647;

bool IsSeparator(char16_t c) {
  return c == u'/' || c == u'\\';
}

bool Fail(std::string* why, std::string message) {
  if (why) *why = std::move(message);
  return false;
}

}  // namespace

KorString EnsureImageFolder(const KorString& folder) {
  KorString text = folder.empty() ? ImagesFolder() : folder;
  if (text.length() > 1 && IsSeparator(text[text.length() - 1]))
    text = text.Left(text.length() - 1);
  const KorString native = vi::ImagePath(text).Native();
  if (!native.empty() && !FolderExists(native) && !CreateFolder(native))
    KOR_ERR_AT(kModule, 89, "");
  return text;
}

bool LoadVectorImage(const KorString& folder, const KorString& fileName,
                     std::shared_ptr<vi::VectorImage>& image, std::string* why) {
  image.reset();
  KorString joined = folder;
  if (!joined.empty() && !IsSeparator(joined[joined.length() - 1])) joined += u"/";
  joined += fileName;
  const KorString path = vi::ImagePath(joined).Native();

  KorFile file;
  if (!file.Open(path, KorFile::kRead)) return Fail(why, "cannot be opened");
  const std::int64_t size = file.Size();
  if (size < 0) return Fail(why, "its size cannot be read");
  if (size > kMaxImageBytes) return Fail(why, "larger than 2147483647 bytes");
  auto buffer = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
  const std::int64_t read = file.Read(buffer->data(), buffer->size());
  if (read != size) {
    if (!file.Close()) KOR_ERR_AT(kModule, 57, "");
    KOR_ERR_AT(kModule, 58, "");
    return Fail(why, "could not be read whole");
  }
  if (!file.Close()) KOR_ERR_AT(kModule, 48, "");

  auto loaded = std::make_shared<vi::VectorImage>();
  if (!loaded->Load(buffer, buffer->size())) return Fail(why, loaded->ErrorText());
  image = std::move(loaded);
  return true;
}

std::shared_ptr<vi::VectorImage> OpenImageByName(const KorString& folder, const KorString& name,
                                                 const vi::ImageFactory& factory) {
  return factory.Open(vi::ImagePath(folder + u"\\" + name));
}

KorString ImageFileName(const KorString& path) {
  const vi::ImagePath p(path);
  return p.HasParent() && p.HasFileName() ? p.FileNamePart() : path;
}

KorString ImageParentPath(const KorString& path) {
  const vi::ImagePath p(path);
  return p.HasParent() && p.HasFileName() ? p.ParentPart() : path;
}

}  // namespace kor
