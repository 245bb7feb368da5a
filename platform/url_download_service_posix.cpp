// The URL download service as the program sees it: the module carrying the service (and Qt Network
// under it) is loaded from the executable's own bytes when a thread is first prepared, and every call
// goes to it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/debug_sink.h"
#include "platform/posix_io.h"
#include "platform/url_download_module.h"
#include "platform/url_download_service.h"

extern "C" const unsigned char vozizur_url_download_module[];
extern "C" const unsigned char vozizur_url_download_module_end[];

namespace platform {
namespace {

// The module's bytes in an anonymous memory file, opened from there; null when the system refuses
// (no memory files, or none that may be mapped executable).
void* OpenFromMemoryFile(const unsigned char* data, std::size_t size, std::string& why) {
  unsigned flags = MFD_CLOEXEC;
#ifdef MFD_EXEC
  flags |= MFD_EXEC;
#endif
  int fd = ::memfd_create("vozizur-url-download", flags);
#ifdef MFD_EXEC
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create("vozizur-url-download", MFD_CLOEXEC);
#endif
  if (fd < 0) {
    why = std::string("memfd_create: ") + std::strerror(errno);
    return nullptr;
  }
  void* handle = nullptr;
  if (posix::WriteAll(fd, data, size)) {
    handle = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) why = dlerror();
  } else {
    why = std::string("write: ") + std::strerror(errno);
  }
  ::close(fd);
  return handle;
}

// The module's bytes in a temporary file of `folder`, removed again once opened.
void* OpenFromTemporaryFile(const std::string& folder, const unsigned char* data, std::size_t size, std::string& why) {
  if (folder.empty()) return nullptr;
  std::string path = folder + "/vozizur-url-download-XXXXXX";
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    why += "; " + folder + ": " + std::strerror(errno);
    return nullptr;
  }
  void* handle = nullptr;
  if (posix::WriteAll(fd, data, size)) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) why += std::string("; ") + dlerror();
  }
  ::close(fd);
  ::unlink(path.c_str());
  return handle;
}

const UrlDownloadModule* Load() {
  const unsigned char* data = vozizur_url_download_module;
  const std::size_t size = std::size_t(vozizur_url_download_module_end - vozizur_url_download_module);
  std::string why;
  void* handle = OpenFromMemoryFile(data, size, why);
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    if (handle == nullptr && std::getenv(variable) != nullptr) {
      handle = OpenFromTemporaryFile(std::getenv(variable), data, size, why);
    }
  }
  if (handle == nullptr) handle = OpenFromTemporaryFile("/tmp", data, size, why);
  if (handle == nullptr) {
    WriteDebugLine("URL download service not available: " + why);
    return nullptr;
  }
  using Entry = const UrlDownloadModule* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, kUrlDownloadModuleEntry));
  const UrlDownloadModule* module = entry ? entry() : nullptr;
  if (module == nullptr || module->version != kUrlDownloadModuleVersion) {
    WriteDebugLine("URL download service not available: the module does not match this program");
    return nullptr;
  }
  return module;
}

const UrlDownloadModule* Module() {
  static const UrlDownloadModule* module = Load();
  return module;
}

}  // namespace

bool InitializeUrlDownloadThread() {
  const UrlDownloadModule* module = Module();
  return module != nullptr && module->initializeThread();
}

void UninitializeUrlDownloadThread() {
  if (const UrlDownloadModule* module = Module()) module->uninitializeThread();
}

int32_t UrlDownloadToFile(const std::string& url, const std::string& path, const UrlProgressCallback& progress,
                          const UrlDownloadOptions& options) {
  const UrlDownloadModule* module = Module();
  return module ? module->download(url, path, progress, options) : kUrlNotInitialized;
}

}  // namespace platform
