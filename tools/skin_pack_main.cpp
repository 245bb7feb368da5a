// vozizur-skinpack FOLDER ARCHIVE [NAME...]: packs the skin folder into the 7z package the
// executable embeds. Names (relative, "/" separators) give the archive order; without them every
// file under FOLDER is packed.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/skin_packer.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FOLDER ARCHIVE [NAME...]\n", argv[0]);
    return 2;
  }
  std::vector<std::string> names(argv + 3, argv + argc);
  std::string error;
  if (!PackSkin(argv[1], names, argv[2], error)) {
    std::fprintf(stderr, "vozizur-skinpack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
