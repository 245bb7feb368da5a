/*
 * Pure string functions for the desktop's file conventions. The validators walk a text once, with
 * a flag that marks the start of an element or name, so that an empty element, a bad first
 * character or a missing end is caught in the same pass. EntryText builds each key from
 * StringValue, and builds Exec from ExecArgument, which quotes for the launcher before StringValue
 * escapes for the file. ParseStringArray and FormatStringArray keep each element's literal exactly
 * as printed, while LiteralValue and StringLiteral convert between a literal and its value.
 */
#include "tools/desktop_entry.h"

#include <cctype>
#include <cstdint>

namespace desktop_entry {
namespace {

// The cast keeps a byte above 0x7F from reaching isalnum as a negative value.
bool IsAsciiAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The square sizes the hicolor theme has folders for (its index.theme); an icon of another size would
// never be found by a theme lookup.
constexpr int kThemeSizes[] = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};

// Reads four bytes from `at`, most significant first, so 00 00 00 30 gives 48; the caller must
// make sure `at + 4` is within `bytes`.
uint32_t BigEndian32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

}  // namespace

// `elementStart` is true at the start and after each dot, so a dot while it is set means a leading
// or doubled dot, and a digit while it is set means an element that begins with a digit
// ("org.7zip" fails at '7').
bool IsValidAppId(std::string_view id) {
  if (id.empty() || id.size() > 200) return false;
  bool elementStart = true;
  for (char c : id) {
    if (c == '.') {
      if (elementStart) return false;  // empty element
      elementStart = true;
      continue;
    }
    if (!IsAsciiAlnum(c) && c != '_' && c != '-') return false;
    if (elementStart && std::isdigit(static_cast<unsigned char>(c))) return false;
    elementStart = false;
  }
  // False here means the id ends with a dot.
  return !elementStart;
}

// Requiring a final ';' ensures every name is ended, and `nameStart` rejects an empty name, as in
// ";Game;" or "Game;;".
bool IsValidCategories(std::string_view categories) {
  if (categories.empty() || categories.back() != ';') return false;
  bool nameStart = true;
  for (char c : categories) {
    if (c == ';') {
      if (nameStart) return false;
      nameStart = true;
    } else if (IsAsciiAlnum(c) || c == '-') {
      nameStart = false;
    } else {
      return false;
    }
  }
  return true;
}

bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4, while a
    // stray continuation byte (10xxxxxx) or 11111xxx gives 0.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    // Keeps the lead byte's payload bits: 0x7F >> 2 is 0x1F (five bits) for length 2, 0x0F for 3
    // and 0x07 for 4.
    uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // A code point below the smallest value for its length is an overlong form: C0 80 decodes to
    // 0, which is below 0x80, so it fails.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

bool IsValidName(std::string_view name) {
  if (name.empty() || !IsUtf8(name)) return false;
  for (unsigned char c : name) {
    // Bytes above 0x7F pass here, since IsUtf8 has already checked them.
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// With no '/', npos + 1 wraps to 0 and the whole string is the base; `dot > 0` keeps a name such
// as ".tool" whole. For example, "/opt/x/my-tool.bin" gives base "my-tool", id "my-tool" and name
// "My-tool".
Identity DefaultIdentity(const std::string& exe) {
  std::string base = exe.substr(exe.find_last_of('/') + 1);
  if (size_t dot = base.find_last_of('.'); dot != std::string::npos && dot > 0) base.resize(dot);
  std::string id;
  for (char c : base) id.push_back(IsAsciiAlnum(c) || c == '-' || c == '_' ? c : '_');
  // "7z" becomes "app_7z", and an empty base becomes "app_", so the id, and with it the name, is
  // never empty.
  if (id.empty() || std::isdigit(static_cast<unsigned char>(id.front()))) id.insert(0, "app_");
  Identity identity;
  identity.appId = id;
  identity.name = base.empty() ? id : base;
  if (std::islower(static_cast<unsigned char>(identity.name.front()))) {
    identity.name.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(identity.name.front())));
  }
  identity.nameZh = identity.name;
  identity.categories = "Utility;";
  identity.wmClass = base.empty() ? id : base;
  return identity;
}

std::string StringValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == ' ' && i == 0) {
      out += "\\s";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string ExecArgument(std::string_view argument) {
  // Every argument is quoted, so that no reserved character (space, quote, '~', '$', ...) is ever read
  // by a launcher as anything but itself.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  // For `a"b%` this gives `"a\"b%%"`, and StringValue then doubles the backslash, giving
  // `"a\\"b%%"`.
  return StringValue(quoted);
}

namespace {

// A command: the program and its arguments. GLib looks the program of an entry up before it undoes the
// doubled '%' of field codes, so a program whose path holds a '%' would never be found there; such a
// program is started through env, whose own name is plain.
std::string ExecLine(const std::string& program, std::string_view arguments = {}) {
  std::string line = program.find('%') != std::string::npos ? "env " : "";
  line += ExecArgument(program);
  // `arguments` is appended as given, so the caller quotes each one.
  if (!arguments.empty()) line += " " + std::string(arguments);
  return line;
}

}  // namespace

std::string EntryText(const Identity& identity, const std::string& folder, const std::string& program,
                      const std::string& uninstaller, const std::string& icon, const std::string& asAdministrator) {
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.1\n";
  text += "Name=" + StringValue(identity.name) + "\n";
  text += "Name[zh_CN]=" + StringValue(identity.nameZh) + "\n";
  text += "Exec=" + ExecLine(program) + "\n";
  text += "Path=" + StringValue(folder) + "\n";
  text += "Icon=" + StringValue(icon) + "\n";
  text += "Terminal=false\n";
  // Categories are written without StringValue.
  text += "Categories=" + identity.categories + "\n";
  text += "StartupWMClass=" + StringValue(identity.wmClass) + "\n";
  text += "Actions=uninstall;\n";
  text += "\n[Desktop Action uninstall]\n";
  text += "Name=Uninstall " + StringValue(identity.name) + "\n";
  text += "Name[zh_CN]=卸载" + StringValue(identity.nameZh) + "\n";
  // For example, with "pkexec", uninstaller "/opt/a/un" and folder "/opt/a", this gives `"pkexec"
  // "/opt/a/un" /S "_?=/opt/a"`.
  text += "Exec=" + (asAdministrator.empty() ? "" : ExecArgument(asAdministrator) + " ") +
          ExecLine(uninstaller, "/S " + ExecArgument("_?=" + folder)) + "\n";
  return text;
}

std::string IconSizeFolder(const std::string& fileName, std::string_view bytes, std::string& why) {
  static constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
  // A PNG begins with an 8-byte signature, then the IHDR chunk's 4-byte length and its type at
  // bytes 12..15; width and height follow at 16 and 20, so 24 bytes are needed.
  if (bytes.size() >= 24 && bytes.substr(0, 8) == kPngSignature && bytes.substr(12, 4) == "IHDR") {
    uint32_t width = BigEndian32(bytes, 16), height = BigEndian32(bytes, 20);
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    for (int s : kThemeSizes) {
      // Only square sizes from kThemeSizes count: 48x48 gives "48x48", while 48x32 falls through
      // to `why`.
      if (width == static_cast<uint32_t>(s) && height == width) return size;
    }
    why = "a " + size + " PNG icon fits no folder of the hicolor theme (square sizes 16, 22, 24, 32, 36, 48, 64, " +
          "72, 96, 128, 192, 256 or 512)";
    return "";
  }
  // An SVG is judged by its file name and by "<svg" appearing anywhere in the bytes.
  if (fileName.ends_with(".svg") && bytes.find("<svg") != std::string_view::npos) return "scalable";
  why = "an icon must be a PNG file or an SVG file (.svg)";
  return "";
}

std::optional<std::string> DesktopFolderFromUserDirs(std::string_view text, const std::string& home) {
  std::optional<std::string> found;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    static constexpr std::string_view kKey = "XDG_DESKTOP_DIR=\"";
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    // The value is written as a shell string: a backslash takes the next character as it is.
    std::string value;
    bool closed = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value.push_back(line[i]);
      }
    }
    if (!closed) continue;
    if (value.starts_with("$HOME")) {
      std::string rest = value.substr(5);
      // "$HOMEx" is skipped: $HOME counts only when the value ends there or goes on with '/'.
      if (!rest.empty() && rest.front() != '/') continue;
      value = home + rest;
    } else if (value.empty() || value.front() != '/') {
      continue;
    }
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    std::string homeBare = home;
    while (homeBare.size() > 1 && homeBare.back() == '/') homeBare.pop_back();
    // For home "/home/u/" and "$HOME/", the value "/home/u//" is trimmed to "/home/u", which
    // equals `homeBare`, so the result is "".
    found = value == homeBare ? std::string() : value;  // the last line that names it counts
  }
  return found;
}

std::optional<std::vector<std::string>> ParseStringArray(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.starts_with("@as ")) text.remove_prefix(4);
  // The trailing newline of gsettings output is trimmed first, and "@as []" becomes "[]"; "[]"
  // yields an empty list.
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  std::vector<std::string> literals;
  size_t i = 1, end = text.size() - 1;
  auto skipSpace = [&] {
    while (i < end && text[i] == ' ') ++i;
  };
  skipSpace();
  while (i < end) {
    char quote = text[i];
    if (quote != '\'' && quote != '"') return std::nullopt;
    size_t j = i + 1;
    while (j < end && text[j] != quote) j += text[j] == '\\' ? 2 : 1;
    if (j >= end) return std::nullopt;
    // The literal keeps its quotes and escapes, so "['a', \"b\"]" gives 'a' and "b".
    literals.emplace_back(text.substr(i, j + 1 - i));
    i = j + 1;
    skipSpace();
    if (i < end) {
      if (text[i] != ',') return std::nullopt;
      ++i;
      skipSpace();
      if (i >= end) return std::nullopt;  // a comma before the end
    }
  }
  return literals;
}

std::string FormatStringArray(const std::vector<std::string>& literals) {
  // An empty array is written with its type, in the same form ParseStringArray accepts.
  if (literals.empty()) return "@as []";
  std::string text = "[";
  for (size_t i = 0; i < literals.size(); ++i) text += (i ? ", " : "") + literals[i];
  return text + "]";
}

std::string LiteralValue(std::string_view literal) {
  std::string value;
  if (literal.size() < 2) return value;
  // The first and last characters are dropped as the quotes without being checked.
  std::string_view inner = literal.substr(1, literal.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != '\\' || i + 1 == inner.size()) {
      value.push_back(inner[i]);
      continue;
    }
    char c = inner[++i];
    // Only n, t and r are translated; any other escaped character stands for itself, and a lone
    // final backslash is kept.
    value.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c);
  }
  return value;
}

std::string StringLiteral(std::string_view value) {
  std::string literal = "'";
  for (char c : value) {
    // This matches LiteralValue: "it's" becomes 'it\'s', which LiteralValue turns back into
    // "it's".
    if (c == '\'' || c == '\\') literal.push_back('\\');
    literal.push_back(c);
  }
  return literal + "'";
}

}  // namespace desktop_entry
