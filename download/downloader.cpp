#include "download/downloader.h"

#include <cstdio>

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/win_downloader.h"
#include "utils/text.h"

bool IsFileUrl(const std::string& url) { return Utils::StartsWith(url, "file:///"); }

std::string LibcurlUrl(const std::string& url) { return IsFileUrl(url) ? Utils::ToAnsi(url) : url; }

void DeleteDownloadFiles(const std::string& savePath) {
  std::string dest = Utils::ToAnsi(savePath);
  if (dest.empty()) return;  // "_0" or ".part" in the working folder is nobody's file
  // Whatever does not exist is not there to delete.
  std::remove(dest.c_str());
  std::remove((dest + ".part").c_str());
  std::remove((dest + ".urldl").c_str());
  // The system engine's copy of the package's signature, while it is being checked.
  std::remove((dest + ".sig").c_str());
  std::remove((dest + ".sig.urldl").c_str());
  for (int part : {0, 1}) std::remove(CMTCurlDownloader::PartPath(dest, part).c_str());
}

std::unique_ptr<CDownloader> CreateDownloader(int downloadType, const DownloadCallback& callback,
                                              const std::string& url, const std::string& savePath,
                                              const DownloadSettings& settings) {
  switch (downloadType) {
    case 2: return std::make_unique<CWinDownloader>(callback, url, savePath, settings);
    case 3: return std::make_unique<CMTCurlDownloader>(callback, url, savePath, settings);
    default: return std::make_unique<CCurlDownloader>(callback, url, savePath, settings);
  }
}
