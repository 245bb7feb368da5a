// The URL download service's module: url_download_service_qt.cpp built as a shared object of its own
// (with Qt Network under it), a file beside the program (lib/vozizur/ next to the program's bin/, in the
// build tree as in a release) loaded on first use by url_download_service_posix.cpp. Its one exported
// function hands over the service's functions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/url_download_service.h"

namespace platform {

struct UrlDownloadModule {
  // Changes whenever this record or the functions' types change; a module of another build is refused.
  int version;
  bool (*initializeThread)();
  void (*uninitializeThread)();
  int32_t (*download)(const std::string& url, const std::string& path, const UrlProgressCallback& progress,
                      const UrlDownloadOptions& options);
};

inline constexpr int kUrlDownloadModuleVersion = 1;
inline constexpr const char* kUrlDownloadModuleEntry = "VozizurUrlDownloadModule";
// The module's file, relative to the parent of the program's folder.
inline constexpr const char* kUrlDownloadModuleFile = "lib/vozizur/libvozizur_url_download.so";

// Where the program looks for the module: the folder of /proc/self/exe, then "../" + the file above.
// Empty when the program's own path is unknown.
std::string UrlDownloadModulePath();

}  // namespace platform

// The module's entry.
extern "C" const platform::UrlDownloadModule* VozizurUrlDownloadModule();
