// Conversion between UTF-8 (the program's text) and other character sets, through iconv.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The character set of the "ANSI code page": the locale's codeset (LC_ALL/LC_CTYPE/LANG as the
// environment gives them). A plain ASCII locale (the C locale of a bare machine) counts as UTF-8.
std::string AnsiCharset();

// The iconv name of a Windows code page number: 0 is the ANSI code page, 65001 UTF-8, 936 GBK, any
// other number "CP<n>".
std::string CharsetOfCodePage(unsigned codePage);

// Decodes bytes of the given character set to UTF-8. Never fails as a whole: every byte that does not
// start a valid sequence becomes U+FFFD. An unknown character set decodes every non-ASCII byte to
// U+FFFD.
std::string DecodeToUtf8(std::string_view bytes, std::string_view charset);

// Encodes UTF-8 text into the given character set. Returns false (and leaves out empty) when the text
// is not valid UTF-8 or holds a character the target set cannot represent.
bool EncodeFromUtf8(std::string_view utf8, std::string_view charset, std::string& out);

// Number of Unicode code points in valid-or-not UTF-8 text (each invalid byte counts as one).
size_t CodePointCount(std::string_view utf8);

// The first `count` code points of the text (whole sequences only).
std::string_view CodePointPrefix(std::string_view utf8, size_t count);

}  // namespace platform
