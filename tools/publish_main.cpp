// vozizur-publish FILE WEBROOT: lays a package out as WEBROOT/<md5>/<name> for any static web server
// (the installer takes the expected digest from the folder in front of the file name) and prints the
// URL path "/<md5>/<name>".
#include <cstdio>
#include <string>

#include "download/file_digest.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "utils/folders.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: vozizur-publish FILE WEBROOT\n", stderr);
    return 2;
  }
  std::string file = argv[1], root = argv[2];
  std::string md5 = Utils::GetFileMd5(file);
  if (md5.empty()) {
    std::fprintf(stderr, "vozizur-publish: cannot read %s\n", file.c_str());
    return 1;
  }
  std::string name = platform::FileName(file);
  std::string folder = root + "/" + md5;
  if (!Utils::CreateDirectoryPath(folder) || !platform::CopyFileOver(file, folder + "/" + name, 0644)) {
    std::fprintf(stderr, "vozizur-publish: cannot write %s/%s\n", folder.c_str(), name.c_str());
    return 1;
  }
  std::printf("/%s/%s\n", md5.c_str(), name.c_str());
  return 0;
}
