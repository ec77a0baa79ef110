// Writes the sample site plan image to the file named by its one argument.

#include <cstdio>

#include "SampleImage.h"
#include "korutils/Files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_image OUTPUT\n");
    return 2;
  }
  const kor::Result<std::string> image = kor::test::SitePlanImage();
  if (!image || !kor::WriteWholeFile(kor::KorString(argv[1]), *image)) {
    std::fprintf(stderr, "make_sample_image: %s\n", image ? "cannot write" : image.error().c_str());
    return 1;
  }
  return 0;
}
