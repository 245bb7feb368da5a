#include "core/line_splitter.h"

void LineSplitter::Feed(std::string_view bytes, const LineSink& sink) {
  while (!bytes.empty()) {
    size_t nl = bytes.find('\n');
    std::string_view piece = bytes.substr(0, nl);
    if (!cut_) {
      size_t zero = piece.find('\0');
      if (zero != std::string_view::npos) {
        piece = piece.substr(0, zero);
        cut_ = true;
      }
      size_t room = kMaxLineBytes - pending_.size();
      if (piece.size() > room) {
        piece = piece.substr(0, room);
        cut_ = true;
      }
      pending_.append(piece);
    }
    if (nl == std::string_view::npos) return;
    bytes.remove_prefix(nl + 1);
    std::string line = std::move(pending_);
    pending_.clear();
    cut_ = false;
    sink(line);
  }
}

void LineSplitter::Finish(const LineSink& sink) {
  cut_ = false;
  if (pending_.empty()) return;  // an empty line names no key
  std::string line = std::move(pending_);
  pending_.clear();
  sink(line);
}
