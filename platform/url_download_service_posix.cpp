// The URL download service as the program sees it: the module carrying the service (and Qt Network
// under it) is a file beside the program, loaded when a thread is first prepared, and every call goes
// to it.
#include <dlfcn.h>

#include <string>

#include "platform/debug_sink.h"
#include "platform/system_info.h"
#include "platform/url_download_module.h"
#include "platform/url_download_service.h"

namespace platform {
namespace {

const UrlDownloadModule* Load() {
  const std::string path = UrlDownloadModulePath();
  void* handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = path.empty() ? "the program's own path is unknown" : dlerror();
    WriteDebugLine("URL download service not available: " + std::string(why ? why : path));
    return nullptr;
  }
  using Entry = const UrlDownloadModule* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, kUrlDownloadModuleEntry));
  const UrlDownloadModule* module = entry ? entry() : nullptr;
  if (module == nullptr || module->version != kUrlDownloadModuleVersion) {
    WriteDebugLine("URL download service not available: " + path + " does not match this program");
    return nullptr;
  }
  return module;
}

const UrlDownloadModule* Module() {
  static const UrlDownloadModule* module = Load();
  return module;
}

}  // namespace

std::string UrlDownloadModulePath() {
  const std::string executable = ExecutablePath();
  const std::size_t slash = executable.rfind('/');
  if (slash == std::string::npos) return {};
  return executable.substr(0, slash) + "/../" + kUrlDownloadModuleFile;
}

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
