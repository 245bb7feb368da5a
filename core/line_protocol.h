// Reading the line protocol that the setup program and the uninstaller write to their output: one
// chunk (one read) at a time, lines split at "\n", each line matched by the key it begins with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace line_protocol {

// Longest value taken from a line, in characters.
inline constexpr size_t kMaxValueChars = 771;

// The lines of one chunk, split at "\n" (removed; a "\r" before it stays). A chunk is read by itself:
// a line cut by two reads is two pieces.
std::vector<std::string_view> SplitLines(std::string_view chunk);

// The rest of `line` after `key` (which the line begins with), at most kMaxValueChars characters.
std::string Value(std::string_view line, std::string_view key);

// A decimal floating-point number read from the start of the text like "%lf" (leading white space
// skipped, trailing text ignored; always with '.' as the decimal point); 0.0 when there is none.
double LeadingDouble(std::string_view text);

// Three integers "%d.%d.%d": fills as many as can be read, from the first on, and leaves the others.
void LeadingVersion(std::string_view text, int& major, int& minor, int& patch);

}  // namespace line_protocol
