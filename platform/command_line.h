// Command lines: the Windows rules of splitting one text into arguments (and the quoting that
// survives them), and the arguments this process was started with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line the way CommandLineToArgvW does:
// - whitespace (space, tab) outside quotes separates arguments;
// - 2n backslashes followed by '"' give n backslashes and toggle quoting; 2n+1 backslashes followed
//   by '"' give n backslashes and a literal '"'; backslashes not before a quote are literal;
// - '""' inside quotes gives one '"' and quoting goes on;
// - the first argument (the program) ends at the next '"' when it starts with one, else at the first
//   space or tab, and backslashes are not special in it.
// An empty or all-blank text gives no arguments.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Quotes one argument so that SplitCommandLine gives it back unchanged (as a non-first argument).
std::string QuoteArgument(std::string_view argument);

// The arguments of this process, program path first: those main was given (SetProcessArguments); in a
// program that never hands them over, /proc/self/cmdline (empty without /proc).
std::vector<std::string> ProcessArguments();

// Hands main's arguments over, once, first thing in main: the process's command line is then known
// without /proc.
void SetProcessArguments(int argc, const char* const* argv);

}  // namespace platform
