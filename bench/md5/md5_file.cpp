// Prints the digest of each file named, like md5sum, through the installer's own digest routine.
#include <cstdio>

#include "download/file_digest.h"

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string digest = Utils::GetFileMd5(argv[i]);
    if (digest.empty()) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      status = 1;
      continue;
    }
    std::printf("%s  %s\n", digest.c_str(), argv[i]);
  }
  return status;
}
