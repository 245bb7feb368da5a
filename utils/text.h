// Text helpers shared by every layer. The program's text is UTF-8 (the "wide" strings); "narrow" text
// for the C run-time's file functions is in the ANSI code page (the locale's character set).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Utils {

// UTF-8 to the ANSI code page; empty when the text cannot be represented there.
std::string ToAnsi(std::string_view utf8);

// Bytes of a Windows code page (0 ANSI, 65001 UTF-8, 936 GBK, ...) to UTF-8; invalid bytes become U+FFFD.
std::string FromCodePage(std::string_view bytes, unsigned codePage);

// Removes spaces, tabs, CR and LF from both ends.
std::string Trim(std::string_view text);

bool StartsWith(std::string_view text, std::string_view prefix);

// Replaces every occurrence of `from` (non-empty) by `to`, scanning left to right.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Decimal text of a number.
std::string ToDecimal(int64_t value);

// Length in Unicode code points (how the Windows limits of 260 or 1023 characters are counted).
size_t CharCount(std::string_view utf8);

}  // namespace Utils
