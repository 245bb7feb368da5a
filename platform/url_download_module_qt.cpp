// The entry of the URL download service's module.
#include "platform/url_download_module.h"

extern "C" __attribute__((visibility("default"))) const platform::UrlDownloadModule* VozizurUrlDownloadModule() {
  static const platform::UrlDownloadModule module{
      platform::kUrlDownloadModuleVersion, &platform::InitializeUrlDownloadThread,
      &platform::UninitializeUrlDownloadThread, &platform::UrlDownloadToFile};
  return &module;
}
