#include "utils/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/clock.h"
#include "platform/debug_sink.h"

namespace Utils {
namespace {

void FormatAndSend(const char* format, va_list args) {
  va_list counting;
  va_copy(counting, args);
  int count = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  if (count < 0) return;
  // One allocation per line; a line that cannot be allocated is dropped.
  size_t capacity = static_cast<size_t>(count) + 2;
  char* buffer = static_cast<char*>(std::malloc(capacity));
  if (buffer == nullptr) return;
  int written = std::vsnprintf(buffer, capacity, format, args);
  if (written >= 0) platform::WriteDebugLine(std::string_view(buffer, static_cast<size_t>(written)));
  std::free(buffer);
}

}  // namespace

void DebugLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAndSend(format, args);
  va_end(args);
}

std::string_view QualifiedFunctionName(std::string_view pretty) {
  // The parameter list starts at the first '(' outside template brackets that is not part of
  // "operator()" or a "(anonymous namespace)" qualifier.
  int angle = 0;
  size_t open = std::string_view::npos;
  for (size_t i = 0; i < pretty.size(); ++i) {
    char c = pretty[i];
    if (c == '<') ++angle;
    if (c == '>' && angle > 0) --angle;
    if (c != '(' || angle != 0) continue;
    if (pretty.substr(i).starts_with("(anonymous namespace)")) {
      i += 20;
      continue;
    }
    if (i >= 8 && pretty.substr(i - 8, 8) == "operator" && pretty.substr(i).starts_with("()")) {
      i += 1;
      continue;
    }
    open = i;
    break;
  }
  std::string_view head = pretty.substr(0, open);
  // The return type, if any, ends at the last space outside template brackets.
  angle = 0;
  size_t start = 0;
  for (size_t i = 0; i < head.size(); ++i) {
    char c = head[i];
    if (c == '<') ++angle;
    if (c == '>' && angle > 0) --angle;
    if (c == ' ' && angle == 0 && !head.substr(0, i).ends_with("operator") &&
        !head.substr(0, i).ends_with("(anonymous")) {
      start = i + 1;
    }
  }
  std::string_view name = head.substr(start);
  while (!name.empty() && (name.front() == '*' || name.front() == '&')) name.remove_prefix(1);
  return name;
}

void LogSite(std::string_view prettyFunction, int line, const char* format, ...) {
  platform::LocalTime t = platform::GetLocalTime();
  char prefix[128];
  int n = std::snprintf(prefix, sizeof(prefix), "<P%05u><T%05u><%04d-%02d-%02d %02d:%02d:%02d.%03d>(",
                        platform::CurrentProcessId(), platform::CurrentThreadId(), t.year, t.month, t.day, t.hour,
                        t.minute, t.second, t.millisecond);
  std::string full(prefix, n > 0 ? static_cast<size_t>(n) : 0);
  for (char c : QualifiedFunctionName(prettyFunction)) {
    if (c == '%') full.push_back('%');  // "operator%" must not become a conversion
    full.push_back(c);
  }
  char tail[32];
  std::snprintf(tail, sizeof(tail), ")<%04d>: ", line);
  full += tail;
  full += format;
  va_list args;
  va_start(args, format);
  FormatAndSend(full.c_str(), args);
  va_end(args);
}

}  // namespace Utils
