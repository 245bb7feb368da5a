// vozizur-publish FILE WEBROOT [--sign KEY.pem]: lays a package out as WEBROOT/<md5>/<name> for any
// static web server (the installer takes the expected digest from the folder in front of the file
// name) and prints the URL path "/<md5>/<name>". With --sign, also writes the package's signature
// beside it, WEBROOT/<md5>/<name>.sig, with the maker's Ed25519 private key (tools/package_signer.h).
#include <cstdio>
#include <string>

#include "download/file_digest.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "tools/package_signer.h"
#include "utils/folders.h"

int main(int argc, char** argv) {
  std::string key;
  if (argc == 5 && std::string(argv[3]) == "--sign") key = argv[4];
  if (argc != 3 && key.empty()) {
    std::fputs("usage: vozizur-publish FILE WEBROOT [--sign KEY.pem]\n", stderr);
    return 2;
  }
  std::string file = argv[1], root = argv[2];
  std::string md5 = Utils::GetFileMd5(file);
  if (md5.empty()) {
    std::fprintf(stderr, "vozizur-publish: cannot read %s\n", file.c_str());
    return 1;
  }
  std::string signature;
  if (!key.empty()) {
    std::string error;
    signature = SignPackage(key, file, error);
    if (signature.empty()) {
      std::fprintf(stderr, "vozizur-publish: %s\n", error.c_str());
      return 1;
    }
  }
  std::string name = platform::FileName(file);
  std::string folder = root + "/" + md5;
  std::string published = folder + "/" + name;
  if (!Utils::CreateDirectoryPath(folder) || !platform::CopyFileOver(file, published, 0644)) {
    std::fprintf(stderr, "vozizur-publish: cannot write %s\n", published.c_str());
    return 1;
  }
  if (!signature.empty() && !platform::AtomicWriteFile(published + ".sig", signature)) {
    std::fprintf(stderr, "vozizur-publish: cannot write %s.sig\n", published.c_str());
    return 1;
  }
  std::printf("/%s/%s\n", md5.c_str(), name.c_str());
  return 0;
}
