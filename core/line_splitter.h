// LineSplitter: turns the reads of a child program's output into whole lines, however the reads cut
// the stream. A line ends at "\n" (removed; a "\r" before it stays); the incomplete last line of a read
// is kept and completed by the next read, and what is left when the output ends is a line of its own.
//
// A zero byte ends the text of its line: the rest of that line is dropped, the lines after it are not.
// Only the first kMaxLineBytes bytes of a line are kept (values are cut far shorter anyway), so a
// program that never writes "\n" cannot make the pending line grow without end. Not thread-safe: one
// reader feeds it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class LineSplitter {
 public:
  static constexpr size_t kMaxLineBytes = 64 * 1024;

  // Receives one whole line, valid for the call only.
  using LineSink = std::function<void(std::string_view line)>;

  // Adds the bytes of one read and hands every line it completes to `sink`, in order.
  void Feed(std::string_view bytes, const LineSink& sink);

  // The output has ended: hands over the pending incomplete line, if it holds anything.
  void Finish(const LineSink& sink);

 private:
  std::string pending_;
  bool cut_ = false;  // the pending line met a zero byte or its limit: bytes up to "\n" are dropped
};
