#include "download/following_digest.h"

#include <algorithm>
#include <limits>

#include "utils/debug_log.h"

namespace {

// Large reads: the bytes were just written and sit in the page cache, so the cost is the digest's.
constexpr size_t kChunk = 1 << 20;

}  // namespace

FollowingDigest::FollowingDigest(std::vector<Segment> segments, bool sha256)
    : segments_(std::move(segments)),
      buffers_{std::unique_ptr<unsigned char[]>(new unsigned char[kChunk]),
               std::unique_ptr<unsigned char[]>(sha256 ? new unsigned char[kChunk] : nullptr)},
      sha256_(sha256 ? std::make_unique<BesideSha256>() : nullptr) {
  files_.resize(segments_.size());
}

bool FollowingDigest::OpenCurrent() {
  if (current_ >= segments_.size()) return false;
  auto& file = files_[current_];
  if (file) return true;
  auto opened = std::make_unique<platform::RandomAccessFile>();
  // Not there yet (the partial file is made once the length is known): the next call tries again.
  if (!opened->OpenForReading(segments_[current_].path)) return false;
  file = std::move(opened);
  return true;
}

bool FollowingDigest::CatchUp(int64_t budget) {
  bool any = false;
  while (!gaveUp_ && budget > 0 && OpenCurrent()) {
    const Segment& segment = segments_[current_];
    platform::RandomAccessFile& file = *files_[current_];
    int64_t size = file.Size();
    if (lengthsReached_ && segment.length != kUnknownLength) size = std::min(size, segment.length);
    if (size < inSegment_ || (segment.length != kUnknownLength && size > segment.length)) {
      gaveUp_ = true;  // shrunk, outgrown or unreadable: the bytes fed may not be the package's
      DEBUG_LOG("digest stops following %s: it holds %lld bytes, %lld were fed\r\n", segment.path.c_str(),
                static_cast<long long>(size), static_cast<long long>(inSegment_));
      Publish(true);
      break;
    }
    int64_t end = budget < size - inSegment_ ? inSegment_ + budget : size;
    while (inSegment_ < end) {
      unsigned char* block = buffers_[next_].get();
      int64_t n = file.ReadAt(block, static_cast<size_t>(std::min<int64_t>(kChunk, end - inSegment_)), inSegment_);
      if (n <= 0) {
        gaveUp_ = true;  // the size said these bytes were there
        DEBUG_LOG("digest stops following %s: unreadable\r\n", segment.path.c_str());
        Publish(true);
        return any;
      }
      if (sha256_) {
        sha256_->Feed(block, static_cast<size_t>(n));
        next_ ^= 1;  // the block stays the other digest's until the next one is handed over
      }
      context_.Update(block, static_cast<size_t>(n));
      inSegment_ += n;
      fed_ += n;
      budget -= n;
      any = true;
      Publish(false);
    }
    if (segment.length == kUnknownLength || inSegment_ < segment.length) break;
    ++current_;
    inSegment_ = 0;
  }
  return any;
}

std::string FollowingDigest::Finish(const std::vector<std::string>& finalFiles) {
  while (CatchUp(INT64_MAX)) {
  }
  Publish(true);  // what follows only compares files, it reads none
  if (gaveUp_ || segments_.empty() || finalFiles.size() != segments_.size()) return {};
  for (size_t i = 0; i < segments_.size(); ++i) {
    if (!files_[i] || !files_[i]->IsFileAt(finalFiles[i])) return {};
  }
  // Every segment of known length has been fed whole (CatchUp moves on only then); the last one,
  // when its length is unknown, must have been fed all it holds.
  const Segment& last = segments_.back();
  if (last.length == kUnknownLength) {
    if (current_ != segments_.size() - 1 || files_.back()->Size() != inSegment_) return {};
  } else if (current_ != segments_.size()) {
    return {};
  }
  if (sha256_) sha256Result_ = sha256_->Finish();
  return context_.FinalHex();
}

platform::FileIdentity FollowingDigest::SegmentFile(size_t index) const {
  return index < files_.size() && files_[index] ? files_[index]->Identity() : platform::FileIdentity{};
}

void FollowingDigest::Publish(bool settled) {
  passed_.store(settled ? std::numeric_limits<int64_t>::max() : fed_, std::memory_order_release);
  passed_.notify_all();
}

void FollowingDigest::WaitUntilPassed(int64_t bytes) const {
  for (int64_t now = passed_.load(std::memory_order_acquire); now < bytes;
       now = passed_.load(std::memory_order_acquire)) {
    passed_.wait(now, std::memory_order_acquire);
  }
}
