#include "platform/ini_file.h"

#include <strings.h>
#include <climits>

#include "platform/debug_sink.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"

namespace platform {
namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom("\xFF\xFE", 2);
constexpr std::string_view kUtf16BeBom("\xFE\xFF", 2);

std::string_view TrimChars(std::string_view s, std::string_view chars) {
  size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Unquote(std::string_view value) {
  value = TrimChars(value, " \t");
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

}  // namespace

IniDocument::Line IniDocument::Classify(std::string text) {
  Line line;
  std::string_view body = TrimChars(text, " \t");
  if (!body.empty() && body.front() == '[') {
    size_t close = body.find(']');
    std::string_view name = body.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    line.section = std::string(TrimChars(name, " \t"));
    line.isSection = true;
  } else if (!body.empty() && body.front() != ';') {
    size_t eq = body.find('=');
    if (eq != std::string_view::npos) {
      line.key = std::string(TrimChars(body.substr(0, eq), " "));
      line.isKey = true;
    }
  }
  line.text = std::move(text);
  return line;
}

IniDocument::IniDocument(std::string_view text) {
  // What Windows editors save as "Unicode": UTF-16 behind its byte-order mark. It is read as text, and
  // an edited document is written back in the same form.
  std::string decoded;
  if (text.size() >= 2 && (text.substr(0, 2) == kUtf16LeBom || text.substr(0, 2) == kUtf16BeBom)) {
    encoding_ = text.substr(0, 2) == kUtf16LeBom ? Encoding::kUtf16Le : Encoding::kUtf16Be;
    decoded = DecodeToUtf8(text.substr(2), encoding_ == Encoding::kUtf16Le ? "UTF-16LE" : "UTF-16BE");
    text = decoded;
  } else if (text.size() >= 3 && text.substr(0, 3) == kBom) {
    text.remove_prefix(3);
    encoding_ = Encoding::kUtf8Bom;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    size_t len = end - start;
    while (len > 0 && text[start + len - 1] == '\r') --len;
    lines_.push_back(Classify(std::string(text.substr(start, len))));
    start = next;
  }
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  // The first matching section is the only one searched: later duplicates are invisible.
  size_t i = 0;
  while (i < lines_.size() && !(lines_[i].isSection && SameName(lines_[i].section, section))) ++i;
  if (i == lines_.size()) return std::nullopt;
  for (++i; i < lines_.size() && !lines_[i].isSection; ++i) {
    const Line& line = lines_[i];
    if (line.isKey && SameName(line.key, key)) {
      std::string_view body = line.text;
      return Unquote(body.substr(body.find('=') + 1));
    }
  }
  return std::nullopt;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string text = std::string(key) + "=" + std::string(value);
  size_t i = 0;
  while (i < lines_.size() && !(lines_[i].isSection && SameName(lines_[i].section, section))) ++i;
  if (i == lines_.size()) {
    lines_.push_back(Classify("[" + std::string(section) + "]"));
    lines_.push_back(Classify(std::move(text)));
    return;
  }
  size_t insertAt = i + 1;
  for (size_t j = i + 1; j < lines_.size() && !lines_[j].isSection; ++j) {
    if (!lines_[j].isKey) continue;
    if (SameName(lines_[j].key, key)) {
      lines_[j] = Classify(std::move(text));
      return;
    }
    insertAt = j + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Classify(std::move(text)));
}

std::string IniDocument::Text() const {
  std::string out = encoding_ == Encoding::kUtf8 ? "" : kBom;
  for (const Line& line : lines_) {
    out += line.text;
    out += '\n';
  }
  if (encoding_ == Encoding::kUtf16Le || encoding_ == Encoding::kUtf16Be) {
    bool little = encoding_ == Encoding::kUtf16Le;
    std::string wide;
    // Text that cannot be put back into UTF-16 (invalid bytes written into a value) stays UTF-8 with its
    // byte-order mark, which every reader of this format still understands.
    if (EncodeFromUtf8(out.substr(3), little ? "UTF-16LE" : "UTF-16BE", wide)) {
      return std::string(little ? kUtf16LeBom : kUtf16BeBom) + wide;
    }
  }
  return out;
}

std::string IniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue, size_t bufferChars) {
  std::string content;
  std::optional<std::string> value;
  if (ReadWholeFile(path, content)) value = IniDocument(content).Get(section, key);
  size_t limit = bufferChars == 0 ? 0 : bufferChars - 1;
  std::string_view result = value ? std::string_view(*value) : defaultValue;
  return std::string(CodePointPrefix(result, limit));
}

int ParseLeadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (magnitude <= static_cast<long long>(INT_MAX) + 1) magnitude = magnitude * 10 + (text[i] - '0');
  }
  if (negative) return magnitude > static_cast<long long>(INT_MAX) ? INT_MIN : -static_cast<int>(magnitude);
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

int IniReadInt(const std::string& path, std::string_view section, std::string_view key, int defaultValue) {
  std::string content;
  if (!ReadWholeFile(path, content)) return defaultValue;
  std::optional<std::string> value = IniDocument(content).Get(section, key);
  return value ? ParseLeadingInt(*value) : defaultValue;
}

bool IniWriteString(const std::string& path, std::string_view section, std::string_view key, std::string_view value) {
  // A line break would smuggle further lines (keys, sections) into the file, and these characters
  // would make the name read back as something else: such a write is refused, not mangled.
  auto hasAny = [](std::string_view text, std::string_view chars) {
    return text.find_first_of(chars) != std::string_view::npos;
  };
  if (hasAny(section, "\r\n]") || hasAny(key, "\r\n=") || hasAny(value, "\r\n") || key.empty()) return false;
  // Another process of ours may be writing another key of the same file. The lock is a file only this
  // user can open, and its wait is bounded: without it the file is still replaced whole.
  FileLock lock(path + ".lock");
  if (!lock.held()) WriteDebugLine("INI file " + path + " written without its lock: " + lock.problem());
  std::string content;
  if (!ReadWholeFile(path, content) && PathExists(path)) return false;  // exists but unreadable: keep it
  IniDocument doc(content);
  doc.Set(section, key, value);
  // As the Windows profile functions do, the write goes through the system's cache: the first start
  // writes a dozen keys one by one, and waiting for the disk after each cost a millisecond or more.
  return AtomicWriteFile(path, doc.Text(), /*flushToDisk=*/false);
}

}  // namespace platform
