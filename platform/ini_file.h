// INI files with the semantics of the Windows private-profile functions.
//
// Reading: section and key names match without regard to ASCII case; the first of duplicate sections
// or keys wins; keys are trimmed of spaces, values of spaces and tabs; one pair of matching outer
// quotes is removed from a value; a line whose first non-blank character is ';' is a comment (';'
// elsewhere is data); lines end with "\n" or "\r\n"; a UTF-8 byte-order mark is skipped, and a text
// behind a UTF-16 byte-order mark (what Windows editors save as "Unicode") is read as UTF-16.
// Writing: creates the file (not the folder) and the section when missing; a new key goes after the
// last key of its section; every other line keeps its order and text; the file is replaced atomically
// under the lock file "<file>.lock" (FileLock: only this user can hold it, the wait is bounded), so two
// processes writing different keys both keep theirs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One INI text held as lines, for reading and editing in memory.
class IniDocument {
 public:
  IniDocument() = default;
  explicit IniDocument(std::string_view text);

  // The value of a key, trimmed and unquoted; nullopt when the section or key is absent.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;

  // Sets a key, adding the section or the key where missing.
  void Set(std::string_view section, std::string_view key, std::string_view value);

  // The text, lines ended with "\n".
  std::string Text() const;

 private:
  struct Line {
    std::string text;
    std::string section;  // for a section header: its name; else empty
    std::string key;      // for a key line: its trimmed name; else empty
    bool isSection = false;
    bool isKey = false;
  };
  std::vector<Line> lines_;
  // How the text came, which writing keeps: plain UTF-8, UTF-8 behind a byte-order mark, or UTF-16 behind
  // its byte-order mark (little- or big-endian).
  enum class Encoding { kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be };
  Encoding encoding_ = Encoding::kUtf8;

  static Line Classify(std::string text);
};

// GetPrivateProfileString: the value cut to bufferChars - 1 code points, or defaultValue (cut the same
// way) when the file, section or key is missing.
std::string IniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue, size_t bufferChars = 260);

// GetPrivateProfileInt: leading white space, an optional sign and decimal digits up to the first other
// character; no digits gives 0; defaultValue only when the key is absent. Saturates at the int range.
int IniReadInt(const std::string& path, std::string_view section, std::string_view key, int defaultValue);

// WritePrivateProfileString with a value. False when the file cannot be written, and for a text that
// could not be read back as written: a line break anywhere, '=' in the key, ']' in the section, an
// empty key. The file is replaced atomically but not flushed to disk (as on Windows, the system's
// cache holds it until it writes it back).
bool IniWriteString(const std::string& path, std::string_view section, std::string_view key, std::string_view value);

// Integer reading rule shared by the INI reader and the command line (like _wtoi, but saturating).
int ParseLeadingInt(std::string_view text);

}  // namespace platform
