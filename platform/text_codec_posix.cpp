#include "platform/text_codec.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <strings.h>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at s (Unicode table 3-7), or 0 when the byte at s does not
// start one.
size_t Utf8SequenceLength(const unsigned char* s, size_t left) {
  unsigned char c = s[0];
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (left < len) return 0;
  if (s[1] < lo || s[1] > hi) return 0;
  for (size_t i = 2; i < len; ++i) {
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  }
  return len;
}

bool IsUtf8Name(std::string_view charset) {
  return (charset.size() == 5 && strncasecmp(charset.data(), "UTF-8", 5) == 0) ||
         (charset.size() == 4 && strncasecmp(charset.data(), "UTF8", 4) == 0);
}

std::string SanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t len = Utf8SequenceLength(s + i, bytes.size() - i);
    if (len == 0) {
      out += kReplacement;
      i += 1;
    } else {
      out.append(bytes.data() + i, len);
      i += len;
    }
  }
  return out;
}

class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::string AnsiCharset() {
  static const std::string charset = [] {
    std::string name = "UTF-8";
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc != static_cast<locale_t>(0)) {
      const char* cs = nl_langinfo_l(CODESET, loc);
      if (cs != nullptr && *cs != '\0') name = cs;
      freelocale(loc);
    }
    if (name == "ANSI_X3.4-1968" || strcasecmp(name.c_str(), "ASCII") == 0 ||
        strcasecmp(name.c_str(), "US-ASCII") == 0) {
      name = "UTF-8";
    }
    return name;
  }();
  return charset;
}

std::string CharsetOfCodePage(unsigned codePage) {
  switch (codePage) {
    case 0: return AnsiCharset();
    case 65001: return "UTF-8";
    case 936: return "GBK";
    default: return "CP" + std::to_string(codePage);
  }
}

std::string DecodeToUtf8(std::string_view bytes, std::string_view charset) {
  if (IsUtf8Name(charset)) return SanitizeUtf8(bytes);
  Iconv cd("UTF-8", std::string(charset));
  if (!cd.ok()) {
    std::string out;
    for (char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80)
        out.push_back(c);
      else
        out += kReplacement;
    }
    return out;
  }
  std::string out;
  out.reserve(bytes.size() * 3 / 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof(buffer);
    size_t r = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (invalid) or EINVAL (cut at the end): this byte is replaced and decoding goes on after it.
    out += kReplacement;
    ++in;
    --inLeft;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  char* outPtr = buffer;
  size_t outLeft = sizeof(buffer);
  iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, outPtr - buffer);
  return out;
}

bool EncodeFromUtf8(std::string_view utf8, std::string_view charset, std::string& out) {
  out.clear();
  if (IsUtf8Name(charset)) {
    auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
      size_t len = Utf8SequenceLength(s + i, utf8.size() - i);
      if (len == 0) return false;
      i += len;
    }
    out.assign(utf8);
    return true;
  }
  Iconv cd(std::string(charset), "UTF-8");
  if (!cd.ok()) return false;
  std::string result;
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char buffer[4096];
  for (;;) {
    char* outPtr = buffer;
    size_t outLeft = sizeof(buffer);
    size_t r = inLeft > 0 ? iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft)
                          : iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);
    result.append(buffer, outPtr - buffer);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
    if (inLeft == 0 && r != static_cast<size_t>(-1)) break;
  }
  out = std::move(result);
  return true;
}

size_t CodePointCount(std::string_view utf8) {
  auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t count = 0;
  for (size_t i = 0; i < utf8.size(); ++count) {
    size_t len = Utf8SequenceLength(s + i, utf8.size() - i);
    i += len == 0 ? 1 : len;
  }
  return count;
}

std::string_view CodePointPrefix(std::string_view utf8, size_t count) {
  auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t i = 0;
  for (size_t n = 0; n < count && i < utf8.size(); ++n) {
    size_t len = Utf8SequenceLength(s + i, utf8.size() - i);
    i += len == 0 ? 1 : len;
  }
  return utf8.substr(0, i);
}

}  // namespace platform
