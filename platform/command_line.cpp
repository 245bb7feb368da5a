#include "platform/command_line.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view s) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && IsBlank(s[i])) ++i;
  if (i == n) return args;

  // The program: no escapes, quotes only around the whole of it.
  std::string program;
  if (s[i] == '"') {
    ++i;
    while (i < n && s[i] != '"') program.push_back(s[i++]);
    if (i < n) ++i;  // the closing quote
  } else {
    while (i < n && !IsBlank(s[i])) program.push_back(s[i++]);
  }
  args.push_back(std::move(program));

  std::string current;
  bool inArgument = false;
  bool quoted = false;
  while (i < n) {
    char c = s[i];
    if (IsBlank(c) && !quoted) {
      if (inArgument) {
        args.push_back(std::move(current));
        current.clear();
        inArgument = false;
      }
      ++i;
      continue;
    }
    inArgument = true;
    if (c == '\\') {
      size_t backslashes = 0;
      while (i < n && s[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < n && s[i] == '"') {
        current.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          current.push_back('"');
          ++i;
        }
        // Even count: the quote is handled as a quote by the next round.
      } else {
        current.append(backslashes, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < n && s[i + 1] == '"') {
        current.push_back('"');
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    current.push_back(c);
    ++i;
  }
  if (inArgument) args.push_back(std::move(current));
  return args;
}

std::string QuoteArgument(std::string_view argument) {
  bool needsQuotes = argument.empty() || argument.find_first_of(" \t\"") != std::string_view::npos;
  if (!needsQuotes) return std::string(argument);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
      out.push_back('"');
    } else {
      out.append(backslashes, '\\');
      out.push_back(c);
    }
    backslashes = 0;
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

}  // namespace platform
