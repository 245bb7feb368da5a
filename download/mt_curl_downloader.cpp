#include "download/mt_curl_downloader.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>
#include <system_error>
#include <thread>

#include "download/curl_tls.h"
#include "download/digest_verdict.h"
#include "download/file_digest.h"
#include "download/following_digest.h"
#include "download/package_signature.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/http_library.h"
#include "platform/os_thread.h"
#include "platform/random_access_file.h"
#include "utils/debug_log.h"
#include "utils/text.h"

namespace {

// The join's step: large enough that the system calls cost nothing, small enough that the pages it
// frees are taken again by the next step while the system still holds them.
constexpr int64_t kJoinStep = 8 << 20;

}  // namespace

CMTCurlDownloader::CMTCurlDownloader(const DownloadCallback& callback, const std::string& url,
                                     const std::string& savePath, const DownloadSettings& settings)
    : callback(callback), savePath(savePath), url(url), settings_(settings), worker([this] { Start_Down(); }) {
  // Leftovers of an earlier run (a killed process, another package) are never continued or joined.
  std::string dest = Utils::ToAnsi(savePath);
  if (!dest.empty()) std::remove(dest.c_str());
  DeletePartFiles();
}

CMTCurlDownloader::~CMTCurlDownloader() {
  worker.Close();
  // The completion thread may be delivering a closing event whose answer is a restart, which replaces
  // the worker: the worker is touched only once no such thread runs. A worker still planning may start
  // threads of its own (they see the flag and end), hence the second wait.
  auto noThreads = [this] {
    platform::MutexLock lock(worker.mutex());
    worker.changed().Wait(worker.mutex(), [this]() REQUIRES(worker.mutex()) { return liveThreads_ == 0; });
  };
  noThreads();
  worker.Join();
  noThreads();
  ClearParts();
}

std::string CMTCurlDownloader::PartPath(const std::string& narrowDest, int index) {
  return narrowDest + "_" + std::to_string(index);
}

void CMTCurlDownloader::DeletePartFiles() {
  std::string dest = Utils::ToAnsi(savePath);
  if (dest.empty()) return;  // "_0" in the working folder is nobody's part file
  std::remove(PartPath(dest, 0).c_str());
  std::remove(PartPath(dest, 1).c_str());
}

std::vector<int32_t> CMTCurlDownloader::PartSizes(int32_t length) {
  int32_t n = length / kPartUnit;
  if (n == 0) n = 1;
  if (n > 2) n = 2;
  std::vector<int32_t> sizes(static_cast<size_t>(n), length / n);
  sizes.back() += length % n;
  return sizes;
}

void CMTCurlDownloader::Start() { worker.Start(); }

double CMTCurlDownloader::LastPercent() const {
  platform::MutexLock lock(progressMutex_);
  return lastPercent;
}

void CMTCurlDownloader::ThreadBegins() {
  platform::MutexLock lock(worker.mutex());
  ++liveThreads_;
}

void CMTCurlDownloader::ThreadEnds() {
  // Notified under the lock: the destructor may run the moment the count reaches 0.
  platform::MutexLock lock(worker.mutex());
  --liveThreads_;
  worker.changed().NotifyAll();
}

void CMTCurlDownloader::Start_Down() {
  if (worker.closing()) return;
  callback(DL_CODE_START, 1.0, "");
  DEBUG_LOG("start download\r\n");
  std::string dest = Utils::ToAnsi(savePath);
  if (dest.empty()) {
    // There is nowhere to put the package (no path, or one the file functions cannot name): the
    // attempt fails rather than leave part files "_0" and "_1" in the working folder.
    SetFailureKind(DownloadFailureKind::kNoDestination);
    callback(DL_CODE_FAIL, 1.0, "");
    return;
  }
  std::string narrowUrl = LibcurlUrl(url);
  std::remove(dest.c_str());
  if (LastPercent() == 0.0) DeletePartFiles();
  if (realUrl.empty() || fileLength < kMinLength) {
    DownloadFailureKind failure = DownloadFailureKind::kOther;
    if (!getRealDownloadUrl(narrowUrl, failure)) {
      if (worker.closing()) return;  // the request was abandoned because the engine is going away
      SetFailureKind(failure);
      callback(DL_CODE_FAIL, 0.0, kLibCurlText);
      return;
    }
  }

  std::vector<int32_t> sizes = PartSizes(fileLength);
  int32_t offset = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    auto part = std::make_unique<DownloadPartNode>();
    part->path = PartPath(dest, static_cast<int>(i));
    int64_t existing = platform::FileSize(part->path);
    if (existing < 0) existing = 0;
    if (existing > sizes[i]) {
      // More bytes than the range holds cannot come from this package: start the part afresh.
      std::remove(part->path.c_str());
      existing = 0;
    }
    part->downloaded.store(existing);
    part->start = offset + static_cast<int32_t>(existing);
    offset += sizes[i];
    part->end = offset - 1;
    part->handle = curl_easy_init();
    part->url = realUrl;
    if (part->start > part->end) {
      part->status = DownloadPartNode::kComplete;
    } else {
      part->status = DownloadPartNode::kToFetch;
      // Made by this process, or continued when it is still our own: never through a link planted in its
      // place, never another user's file, readable by the user only.
      part->file = part->handle != nullptr ? platform::OpenPrivateAppendStream(part->path) : nullptr;
      if (part->file == nullptr) {
        part->status = DownloadPartNode::kUnusable;
      } else {
        std::setvbuf(part->file, nullptr, _IOFBF, 1 << 20);
      }
    }
    parts.push_back(std::move(part));
  }

  // With a digest to check, the part files are digested in package order while they are still being
  // fetched: part 0 from its first bytes on, part 1 from the moment part 0 is done, so that only the
  // last bytes are left at the end. The worker begins during its pause before part 1's thread; the
  // completion thread goes on.
  followed_.reset();
  followedFiles_.clear();
  if (Utils::IsUsableExpectedMd5(expectedMd5) || settings_.packageKeys.required) {
    std::vector<FollowingDigest::Segment> segments;
    for (size_t i = 0; i < sizes.size(); ++i) {
      followedFiles_.push_back(PartPath(dest, static_cast<int>(i)));
      segments.push_back({followedFiles_.back(), sizes[i]});
    }
    followed_ = std::make_unique<FollowingDigest>(std::move(segments), settings_.packageKeys.required);
  }

  bool first = true;
  for (auto& part : parts) {
    if (part->status != DownloadPartNode::kToFetch) continue;
    if (!first) PauseDigesting(100);
    first = false;
    ++runningParts;
    ThreadBegins();
    try {
      std::thread(&CMTCurlDownloader::downloadThreadFun, this, part.get()).detach();
    } catch (const std::system_error&) {
      part->status = DownloadPartNode::kUnusable;  // no thread for this part: it fails like an unusable part file
      --runningParts;
      ThreadEnds();
    }
  }
  ThreadBegins();
  try {
    std::thread(&CMTCurlDownloader::waitForFinishThreadFun, this).detach();
  } catch (const std::system_error&) {
    // Without a completion thread the attempt is finished here, once the parts have ended (it counts
    // itself out at its end, as the thread would have).
    waitForFinishThreadFun();
  }
}

void CMTCurlDownloader::PauseDigesting(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    // A megabyte at a time (a few milliseconds), so that the pause ends on time.
    if (followed_ && !worker.closing() && followed_->CatchUp(1 << 20)) continue;
    if (!worker.Pause(static_cast<int>(std::min<int64_t>(left.count(), 10)))) return;
  }
}

bool CMTCurlDownloader::getRealDownloadUrl(const std::string& narrowUrl, DownloadFailureKind& failure) {
  realUrl.clear();
  expectedMd5.clear();
  fileLength = 0;
  // The library's start-up initialisation runs on a helper thread; this waits for it if need be.
  failure = DownloadFailureKind::kHttpLibraryUnavailable;
  if (!settings_.curlReady || !platform::HttpLibraryUsable()) return false;
  CURL* head = curl_easy_init();
  if (head == nullptr) return false;
  curl_slist* headers = curl_slist_append(nullptr, "Connection: keep-alive");
  int r = curl_easy_setopt(head, CURLOPT_HTTPHEADER, headers);
  r |= ApplyHeaderRequestOptions(head, narrowUrl, settings_.caBundle, worker.closingFlag());
  r |= curl_easy_setopt(head, CURLOPT_FOLLOWLOCATION, 1L);
  if (r == CURLE_OK) r = curl_easy_perform(head);
  if (r != CURLE_OK) {
    failure = LibCurlFailureKind(r);
    curl_easy_cleanup(head);
    curl_slist_free_all(headers);
    return false;
  }
  char* effective = nullptr;
  if (curl_easy_getinfo(head, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr &&
      *effective != '\0') {
    realUrl = effective;
    DEBUG_LOG("Download File real url %s\r\n", realUrl.c_str());
    expectedMd5 = Utils::GetUrlMd5(realUrl);
  }
  double length = -1.0;
  long code = 0;
  if (QueryContentLength(head, &length) == CURLE_OK &&
      curl_easy_getinfo(head, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code >= 200 && code <= 399) {
    if (length >= 2147483648.0) {
      // Offsets are 32-bit: such a package cannot be planned (and the conversion would overflow).
      DEBUG_LOG("Download File too large %.0f\r\n", length);
    } else {
      fileLength = static_cast<int32_t>(std::trunc(length));
      DEBUG_LOG("Download File Length %lld\r\n", static_cast<long long>(fileLength));
    }
  }
  curl_easy_cleanup(head);
  curl_slist_free_all(headers);
  failure = DownloadFailureKind::kNoUsableLength;
  return !realUrl.empty() && fileLength > kMinLength - 1;
}

void CMTCurlDownloader::downloadThreadFun(DownloadPartNode* part) {
  // The digest reads the package in order, so part 1's bytes are needed last: where the processor is
  // scarce (a fast link keeps both part threads, the completion thread and the server busy), part 0
  // and the digest go first, and the digest is nearly done when the last byte arrives. A refusal
  // changes nothing.
  if (part != parts.front().get()) platform::LowerCallingThreadPriority(kLaterPartPriorityDrop);
  int budget = kBudget;
  int r = downloadExe(part);
  while (r != 0 && budget > 0 && !worker.closing()) {
    budget -= r == CURLE_PARTIAL_FILE ? 1 : 2;
    DEBUG_LOG("CurlDownLoader Code=%d\r\n", r);
    if (!worker.Pause(kPauseMs)) break;
    r = downloadExe(part);
  }
  if (part->file != nullptr) {
    std::fclose(part->file);
    part->file = nullptr;
  }
  // The last touch of the engine by this thread.
  platform::MutexLock lock(worker.mutex());
  --runningParts;
  --liveThreads_;
  worker.changed().NotifyAll();
}

int CMTCurlDownloader::downloadExe(DownloadPartNode* part) {
  if (part->start > part->end) {
    // The whole range is in the part file already (its last block was cut from a longer answer).
    part->status = DownloadPartNode::kComplete;
    if (part->file != nullptr) {
      std::fclose(part->file);
      part->file = nullptr;
    }
    return 0;
  }
  char range[64];
  std::snprintf(range, sizeof(range), "%ld-%ld", static_cast<long>(part->start), static_cast<long>(part->end));
  CURL* h = part->handle;
  int r = curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  r |= curl_easy_setopt(h, CURLOPT_TIMEOUT, 0L);
  r |= ApplyTransferOptions(h, part->url, &CMTCurlDownloader::PartWrite, part, &CMTCurlDownloader::PartProgress, this,
                            settings_.caBundle);
  r |= curl_easy_setopt(h, CURLOPT_RANGE, range);
  if (r != CURLE_OK) return r;
  // Fewer, larger blocks from the library: less work per byte on a fast link (a courtesy: a refusal
  // changes nothing).
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
  part->askedFrom = part->start;
  r = curl_easy_perform(h);
  if (r != CURLE_OK) {
    DEBUG_LOG("error:%d:%s\r\n", r, curl_easy_strerror(static_cast<CURLcode>(r)));
  } else {
    DEBUG_LOG("curl_easy_cleanup\r\n");
  }
  curl_easy_reset(h);
  if (r == CURLE_OK && part->file != nullptr) {
    std::fclose(part->file);
    part->file = nullptr;
  }
  part->status = r;
  return r;
}

size_t CMTCurlDownloader::PartWrite(char* data, size_t size, size_t count, void* param) {
  auto* part = static_cast<DownloadPartNode*>(param);
  if (part->file == nullptr || part->start > part->end) return 0;
  // Only an answer to the range holds the range's bytes. A whole-file answer (200) holds them only
  // when the range asked for begins at the file's first byte (start itself moves on with every block);
  // otherwise its bytes belong elsewhere in the package and must not reach the part file.
  long code = 0;
  curl_easy_getinfo(part->handle, CURLINFO_RESPONSE_CODE, &code);
  if (code != 206 && !(code == 200 && part->askedFrom == 0)) return 0;
  int64_t n = static_cast<int64_t>(size * count);
  int64_t remaining = static_cast<int64_t>(part->end) - part->start + 1;
  size_t take = static_cast<size_t>(n < remaining ? n : remaining);
  size_t written = std::fwrite(data, 1, take, part->file);
  part->start += static_cast<int32_t>(written);
  part->downloaded.fetch_add(static_cast<int64_t>(written));
  return written;
}

int CMTCurlDownloader::PartProgress(void* param, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* self = static_cast<CMTCurlDownloader*>(param);
  if (self->worker.closing()) return 1;  // the engine is going away: end the transfer
  platform::MutexLock lock(self->progressMutex_);
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (now < self->lastProgressSecond + 1) return 0;
  self->lastProgressSecond = now;
  double percent = 0.0;
  if (self->fileLength >= kMinLength) {
    for (const auto& part : self->parts) {
      int64_t done = part->downloaded.load();
      if (done > 0) percent += static_cast<double>(done) * 100.0 / self->fileLength;
    }
  }
  if (percent > 100.0) return 0;
  if (percent - self->lastPercent >= 1.0) {
    self->lastPercent = percent;
    self->callback(DL_CODE_PROGRESS, percent / 100.0, "");
  }
  return 0;
}

bool CMTCurlDownloader::JoinParts(const std::string& dest, const std::function<void()>& beside,
                                  const FollowingDigest* reading, std::vector<platform::FileIdentity>* joined) {
  std::vector<int32_t> sizes = PartSizes(fileLength);
  std::string first = PartPath(dest, 0);
  // A part file that does not hold exactly its range (a write lost on close, a full disk) would make
  // a wrong package.
  if (platform::FileSize(first) != sizes[0]) return false;
  platform::RandomAccessFile out;
  if (!out.OpenForWriting(first)) return false;
  if (joined != nullptr) joined->assign(1, out.Identity());
  bool ok = true;
  bool besideDue = static_cast<bool>(beside);
  const FollowingDigest* follow = besideDue ? reading : nullptr;
  std::thread besideThread;
  int64_t at = sizes[0];
  for (size_t i = 1; i < sizes.size() && ok; ++i) {
    std::string path = PartPath(dest, static_cast<int>(i));
    platform::RandomAccessFile in;
    // Opened for update so that what has been copied can be discarded; read-only, it is copied all the
    // same.
    if ((!in.OpenForUpdate(path) && !in.OpenForReading(path)) || in.Size() != sizes[i]) {
      ok = false;
    } else {
      if (joined != nullptr) joined->push_back(in.Identity());
      if (besideDue) {
        // The copy and the end of the digest each keep a processor busy: side by side they take the
        // time of the longer one.
        besideDue = false;
        try {
          besideThread = std::thread(beside);
        } catch (const std::system_error&) {
          beside();
        }
      }
      // The system copies the part where the file system can, so the package never passes through
      // this process. The copy goes step by step behind the digest, and what has been copied is
      // discarded from the part file right before the next step is copied, with no wait between: that
      // copy then takes the pages just freed on the same processor, rather than fresh memory (which
      // costs a virtual machine many times more), and the page cache never holds the package one and a
      // half times. The joined package's pages are left alone, since the setup program reads it right
      // after.
      bool discarding = true;
      int64_t discarded = 0;
      for (int64_t done = 0; done < sizes[i];) {
        int64_t step = std::min<int64_t>(kJoinStep, sizes[i] - done);
        if (follow != nullptr) follow->WaitUntilPassed(at + done + step);
        if (discarding && discarded < done) discarding = in.DiscardRange(discarded, done - discarded);
        discarded = done;
        if (in.CopyRangeTo(out, done, at + done, step) != step) {
          ok = false;
          break;
        }
        done += step;
      }
    }
    in.Close();  // nothing written but the discarded steps: nothing to lose
    at += sizes[i];
    DEBUG_LOG("partPath::%s\r\n", path.c_str());
  }
  if (besideThread.joinable()) besideThread.join();
  if (ok && besideDue) beside();
  if (!out.Close()) ok = false;
  if (ok && std::rename(first.c_str(), dest.c_str()) != 0) {
    DEBUG_LOG("rename failed\r\n");
    ok = false;
  }
  if (ok) DeletePartFiles();
  return ok;
}

void CMTCurlDownloader::ClearParts() {
  for (auto& part : parts) {
    if (part->handle != nullptr) curl_easy_cleanup(part->handle);
    if (part->file != nullptr) std::fclose(part->file);
  }
  parts.clear();
}

void CMTCurlDownloader::waitForFinishThreadFun() {
  std::string dest = Utils::ToAnsi(savePath);
  std::unique_ptr<FollowingDigest> digest = std::move(followed_);
  std::vector<std::string> partFiles = std::move(followedFiles_);
  for (;;) {
    // Once the parts have ended, the rest of the digest is left to run beside the join.
    if (runningParts.load() <= 0) break;
    if (digest && !worker.closing() && digest->CatchUp(8 << 20)) continue;
    platform::MutexLock lock(worker.mutex());
    if (runningParts.load() <= 0) break;
    worker.changed().WaitFor(worker.mutex(), std::chrono::milliseconds(digest ? 20 : 200),
                             [this] { return runningParts.load() <= 0; });
  }
  if (worker.closing()) {
    ClearParts();
    ThreadEnds();
    return;
  }
  int failStatus = 0;
  for (const auto& part : parts) {
    if (part->status != DownloadPartNode::kComplete) {
      failStatus = part->status;
      break;
    }
  }
  // The digest is finished beside the join's copy, once the join has checked that every part file
  // holds its range (part 0's file then grows past its range) and before it renames part 0 and deletes
  // part 1, while they are still the files followed; the join only puts the same bytes one after the
  // other.
  std::string followed;
  std::string sha256;
  std::function<void()> finishDigest;
  bool digestFinished = false;
  if (digest && failStatus == 0) {
    DEBUG_LOG("parts done, %lld bytes digested\r\n", static_cast<long long>(digest->fed()));
    finishDigest = [&] {
      digest->LengthsReached();
      followed = digest->Finish(partFiles);
      sha256 = digest->Sha256();
      digestFinished = true;
    };
  }
  // The closing event is delivered while this thread still counts as live, so that a destructor
  // running meanwhile waits for the delivery to end and its owner is never called once it has gone;
  // a destructor that has begun gets no closing event at all.
  DownloadCallback emit = callback;
  // The files joined, part 0's first: part 0's file becomes the package.
  std::vector<platform::FileIdentity> joinedFiles;
  int closingCode = DL_CODE_SUCCESS;
  double closingValue = 0.0;
  if (failStatus == 0) {
    {
      platform::MutexLock lock(progressMutex_);
      lastPercent = 0.0;
    }
    DEBUG_LOG("join parts\r\n");
    bool joined = JoinParts(dest, finishDigest, digest.get(), &joinedFiles);
    // The digest describes the package only when it read the very files the join put together.
    for (size_t i = 0; i < joinedFiles.size() && !followed.empty(); ++i) {
      if (digest->SegmentFile(i) != joinedFiles[i]) followed.clear();
    }
    if (digestFinished && followed.empty()) DEBUG_LOG("followed digest given up\r\n");
    if (!joined) {
      // The parts were complete but could not become the package: fail the attempt like an unusable
      // part, and start any restart from nothing (part 0 may hold part of the join).
      failStatus = DownloadPartNode::kUnusable;
      std::remove(dest.c_str());
    }
  }
  digest.reset();
  // Without a digest to check (or with the followed one), the package is part 0's file, joined.
  platform::FileIdentity package = joinedFiles.empty() ? platform::FileIdentity{} : joinedFiles.front();
  const bool signing = settings_.packageKeys.required;
  if (failStatus == 0) {
    std::string actual;
    if (Utils::IsUsableExpectedMd5(expectedMd5) || signing) {
      // Any irregularity of the parts (a file that shrank or was replaced, a short read) left the
      // followed digest empty: the joined file is digested whole.
      if (followed.empty()) {
        actual = Utils::GetFileMd5(dest, &package, signing ? &sha256 : nullptr);
      } else {
        actual = followed;
      }
    }
    DigestVerdict verdict = JudgeDigest(expectedMd5, actual, retried);
    if (verdict.closingCode == DL_CODE_SUCCESS && signing && !worker.closing()) {
      // The signature is of the bytes digested, which are those of `package`, whatever bears the
      // destination's name meanwhile.
      SignatureCheck check =
          FetchAndCheckSignature(realUrl, sha256, settings_.packageKeys, settings_.caBundle, worker.closingFlag());
      if (!check.good) {
        DEBUG_LOG("package signature refused: %s\r\n", check.reason.c_str());
        std::remove(dest.c_str());
        ClearParts();
        SetFailureKind(DownloadFailureKind::kSignatureInvalid);
        if (!worker.closing()) emit(DL_CODE_MD5, 0.0, "mtcurl文件签名校验失败 (" + check.reason + ")");
        if (!worker.closing()) emit(DL_CODE_FAIL, 0.0, kLibCurlText);
        ThreadEnds();
        return;
      }
    }
    if (verdict.notice == DigestNotice::kMismatch) {
      if (!worker.closing()) emit(DL_CODE_MD5, 0.0, "mtcurl文件md5校验失败");
      std::remove(dest.c_str());
      ClearParts();
      if (verdict.closingCode == DL_CODE_FAIL) {
        SetFailureKind(DownloadFailureKind::kDigestMismatch);
        DEBUG_LOG("finish recv, md5 chaek failed and retry failed.\r\n");
      } else {
        retried = true;
        DEBUG_LOG("finish recv, md5 chaek failed retry once.\r\n");
      }
      if (!worker.closing()) emit(verdict.closingCode, 0.0, kLibCurlText);
      ThreadEnds();
      return;
    }
    if (verdict.notice == DigestNotice::kNoExpectedDigest && !worker.closing()) {
      emit(DL_CODE_MD5, 0.0, "mtcurl获取url-md5失败");
    }
    DEBUG_LOG("finish recv\r\n");
    ClearParts();
    {
      platform::MutexLock lock(progressMutex_);
      package_ = package;
    }
  } else {
    ClearParts();
    if (LastPercent() == 0.0) DeletePartFiles();
    closingValue = static_cast<double>(failStatus);
    if (retried) {
      {
        platform::MutexLock lock(progressMutex_);
        lastPercent = 0.0;
      }
      // No attempt follows to continue them: on a full disk they would keep it full.
      DeletePartFiles();
      SetFailureKind(failStatus == DownloadPartNode::kUnusable ? DownloadFailureKind::kCannotWrite
                                                               : LibCurlFailureKind(failStatus));
      closingCode = DL_CODE_FAIL;
    } else {
      retried = true;
      closingCode = DL_CODE_RETRY;
    }
  }
  if (!worker.closing()) emit(closingCode, closingValue, kLibCurlText);
  ThreadEnds();
}

platform::FileIdentity CMTCurlDownloader::PackageFile() const {
  platform::MutexLock lock(progressMutex_);
  return package_;
}

int64_t CMTCurlDownloader::BytesReceived() const {
  std::string dest = Utils::ToAnsi(savePath);
  if (dest.empty()) return 0;
  int64_t bytes = 0;
  for (const std::string& path : {dest, PartPath(dest, 0), PartPath(dest, 1)}) {
    bytes += std::max<int64_t>(0, platform::FileSize(path));
  }
  return bytes;
}
