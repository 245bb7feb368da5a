#include "utils/text.h"

#include "platform/text_codec.h"

namespace Utils {

std::string ToAnsi(std::string_view utf8) {
  std::string out;
  if (!platform::EncodeFromUtf8(utf8, platform::AnsiCharset(), out)) return {};
  return out;
}

std::string FromCodePage(std::string_view bytes, unsigned codePage) {
  return platform::DecodeToUtf8(bytes, platform::CharsetOfCodePage(codePage));
}

std::string Trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  size_t b = text.find_first_not_of(kBlank);
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(kBlank);
  return std::string(text.substr(b, e - b + 1));
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

std::string ToDecimal(int64_t value) { return std::to_string(value); }

size_t CharCount(std::string_view utf8) { return platform::CodePointCount(utf8); }

}  // namespace Utils
