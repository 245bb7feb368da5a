// Reading the line protocol that the setup program and the uninstaller write to their output: one
// chunk (one read) at a time, lines split at "\n", each line matched by the key it begins with.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace line_protocol {

// What a runner's Parse returns for a chunk: the last result line of the chunk decides.
inline constexpr int kNoResult = 0;          // no result line
inline constexpr int kResultSuccess = 1;     // a success line ("State=Success")
inline constexpr int kResultFailure = 1000;  // a failure line ("State=Fail", "Error=")

// How the value of a line is read and what it becomes.
enum class LineKind {
  kNumber,    // the event's value: LeadingDouble of the rest; text ""
  kText,      // the event's text: Value of the line; value 0.0
  kPeriod,    // the event's value: the rest's leading integer as an unsigned 32-bit number; text ""
  kError,     // a failure line: the event's text is Value of the line, its value the rule's value
  kState,     // "Success" or "Fail", told by the runner
  kVersion,   // "%d.%d.%d", kept by the runner
  kStyle,     // a startup style word, told by the runner
  kEncoding,  // the code page of the following lines, kept by the runner
};

// One line of a protocol: the key it begins with, the event code it sends, and how it is read.
struct LineRule {
  std::string_view prefix;
  int code;
  LineKind kind;
  double value = 0.0;  // the event's value for kError
};

// The first rule whose prefix begins `line` (the order of the table decides, as "UninstExePath=" must
// come before "UninstExe="); nullptr when none does.
const LineRule* FindRule(std::span<const LineRule> rules, std::string_view line);

// The text after the rule's prefix, unbounded (for the numbers).
inline std::string_view Rest(std::string_view line, const LineRule& rule) { return line.substr(rule.prefix.size()); }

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
