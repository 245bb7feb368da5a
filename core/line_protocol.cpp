#include "core/line_protocol.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/ini_file.h"
#include "platform/text_codec.h"

namespace line_protocol {

const LineRule* FindRule(std::span<const LineRule> rules, std::string_view line) {
  for (const LineRule& rule : rules) {
    if (line.starts_with(rule.prefix)) return &rule;
  }
  return nullptr;
}

std::vector<std::string_view> SplitLines(std::string_view chunk) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= chunk.size()) {
    size_t nl = chunk.find('\n', start);
    if (nl == std::string_view::npos) {
      if (start < chunk.size()) lines.push_back(chunk.substr(start));
      break;
    }
    lines.push_back(chunk.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string Value(std::string_view line, std::string_view key) {
  return std::string(platform::CodePointPrefix(line.substr(key.size()), kMaxValueChars));
}

double LeadingDouble(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i < text.size() && text[i] == '+') return 0.0;  // "+-1" and the like are not numbers
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (end == text.data() + i) return 0.0;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value unset on overflow; scanf gives the infinity or zero of the sign.
    value = std::abs(value) < 1.0 ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

void LeadingVersion(std::string_view text, int& major, int& minor, int& patch) {
  int* fields[] = {&major, &minor, &patch};
  size_t i = 0;
  for (int f = 0; f < 3; ++f) {
    if (f > 0) {
      if (i >= text.size() || text[i] != '.') return;
      ++i;
    }
    size_t begin = i;
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    size_t digits = begin;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
    size_t end = digits;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == digits) return;
    *fields[f] = platform::ParseLeadingInt(text.substr(begin, end - begin));
    i = end;
  }
}

}  // namespace line_protocol
