// FollowingDigest: the MD5 of a package computed while its files are still being written, so that
// once the last byte has arrived only the last bytes are left to digest.
//
// The package is a sequence of segments, each a file that grows at its end until it holds its
// length: the segmented engine's part files, or the single-stream engine's partial file (whose length
// is not known in advance). The files are read from the beginning of the first segment on; a segment is
// begun only when the one before it has been fed whole; a file not there yet is waited for. A file that
// shrinks, outgrows its length or cannot be read makes the digest give up, and so does a file that is
// no longer the one followed when the digest finishes: Finish() then returns nothing, and the caller
// digests the finished file instead. Bytes once written must not change (files only grow at their end).
//
// With `sha256`, the SHA-256 digest of the same bytes is made in the same pass (for the package's
// signature, download/package_signature.h).
//
// One thread follows and finishes; others may only wait for its progress (WaitUntilPassed), to free
// what it will not read again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/md5_context.h"
#include "download/package_signature.h"
#include "platform/random_access_file.h"

class FollowingDigest {
 public:
  static constexpr int64_t kUnknownLength = -1;

  struct Segment {
    std::string path;
    int64_t length = kUnknownLength;  // the bytes the file holds when complete; only the last may be unknown
  };

  explicit FollowingDigest(std::vector<Segment> segments, bool sha256 = false);
  FollowingDigest(const FollowingDigest&) = delete;
  FollowingDigest& operator=(const FollowingDigest&) = delete;

  // Feeds up to `budget` bytes of what the files hold beyond what was fed. True when something was fed.
  bool CatchUp(int64_t budget);

  // Every file holds its whole length (the caller has checked): from now on a file may grow past it
  // (the segmented engine's join appends the next part to the first one), and only the segment's own
  // bytes are fed.
  void LengthsReached() { lengthsReached_ = true; }

  // Bytes fed so far, over all segments.
  int64_t fed() const { return fed_; }
  bool gaveUp() const { return gaveUp_; }

  // For another thread: waits until the digest will not read the package's first `bytes` bytes again,
  // because it has fed them or because it reads no file any more (it gave up or finished). Only while
  // the digest is being followed or finished on another thread: otherwise nothing ends the wait.
  void WaitUntilPassed(int64_t bytes) const;

  // Feeds what is left and returns the digest text of the whole package, or an empty text when the
  // digest gave up or does not describe `finalFiles`: segment i must have been fed whole from the file
  // that finalFiles[i] names now (for the last one of unknown length: all that file holds now). Call
  // once, when the files no longer change.
  std::string Finish(const std::vector<std::string>& finalFiles);
  // After a Finish that gave a digest, made with `sha256`: the 32 raw bytes of the SHA-256 digest of
  // the same bytes. Empty otherwise.
  const std::string& Sha256() const { return sha256Result_; }

  // The file segment `index` was fed from (unknown when it was never opened). After a Finish that gave a
  // digest, these are the files the digest describes, whatever their names are now.
  platform::FileIdentity SegmentFile(size_t index) const;

 private:
  // Opens segment `current_` when due; false while it cannot be read yet.
  bool OpenCurrent();
  // Publishes what has been fed; with `settled`, that no file will be read any more.
  void Publish(bool settled);

  std::vector<Segment> segments_;
  size_t current_ = 0;     // the segment being fed
  int64_t inSegment_ = 0;  // bytes of it fed
  int64_t fed_ = 0;
  bool gaveUp_ = false;
  bool lengthsReached_ = false;
  std::vector<std::unique_ptr<platform::RandomAccessFile>> files_;  // one per segment, opened in turn
  // fed_ as other threads see it, or every byte once no file will be read any more.
  std::atomic<int64_t> passed_{0};
  Md5Context context_;
  std::string sha256Result_;
  // Blocks are read into buffers_[next_]; with `sha256`, the two take turns, as the SHA-256 digest of
  // one runs on its own thread while the next is read.
  std::unique_ptr<unsigned char[]> buffers_[2];
  int next_ = 0;
  std::unique_ptr<BesideSha256> sha256_;  // with `sha256` only; last: it ends before the buffers go
};
