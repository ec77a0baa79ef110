#pragma once
// VectorImageLib: from image files to image objects, and image paths.
//
// Paths take "/" and "\\" alike as folder separators ("C:\\maps\\site.vimg" has the parent
// "C:\\maps" and the file name "site.vimg"); folders are created and files opened with "/".
// Failures are logged through kor_err_log at the entries of logsite::VectorImageLib
// (vfutils/vectorimages/LogSites.h): kShortRead a short read (kCloseAfterShortRead when closing
// the file then fails too), kCloseAfterRead a file read whole that fails to close (the image is
// loaded all the same), kCreateFolder a folder that cannot be created. Nothing throws but
// allocation failures.

#include <memory>

#include "korutils/KorString.h"
#include "korutils/Result.h"
#include "vectorimage/VectorImage.h"
#include "vfutils/Export.h"

namespace kor {

// The folder without one trailing "/" or "\\" ("maps/" -> "maps"; "/" stays), created with all
// its missing levels when it does not exist. An empty folder means the images folder
// (ImagesFolder of the application's folders).
VFUTILS_EXPORT KorString EnsureImageFolder(const KorString& folder = {});

// Reads folder/fileName whole (at most 2147483647 bytes) and loads it into a new image, or says
// what went wrong: "cannot be opened", "its size cannot be read", "larger than 2147483647 bytes",
// "could not be read whole", or what the image's load found wrong with the bytes. An empty file
// is handed to the image like any other, and its load decides (an empty buffer is no image).
VFUTILS_EXPORT Result<std::shared_ptr<vi::VectorImage>> LoadVectorImageFile(
    const KorString& folder, const KorString& fileName);
// LoadVectorImageFile with the image in `image`: null, and false, on failure.
[[nodiscard]] VFUTILS_EXPORT bool LoadVectorImage(const KorString& folder,
                                                  const KorString& fileName,
                                                  std::shared_ptr<vi::VectorImage>& image);

// What factory.Open gives for folder + "\\" + name.
VFUTILS_EXPORT std::shared_ptr<vi::VectorImage> OpenImageByName(const KorString& folder,
                                                                const KorString& name,
                                                                const vi::ImageFactory& factory);

// The file name of a path that has a parent part and a file name; any other path unchanged
// ("a/b.vimg" -> "b.vimg", "b.vimg" -> "b.vimg", "a/" -> "a/").
VFUTILS_EXPORT KorString ImageFileName(const KorString& path);
// The parent of a path that has a parent part and a file name; any other path unchanged
// ("a/b.vimg" -> "a", "/b.vimg" -> "/", "b.vimg" -> "b.vimg").
VFUTILS_EXPORT KorString ImageParentPath(const KorString& path);

}  // namespace kor
