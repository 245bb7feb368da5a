// The diagnostic trace: one whole line per call, stamped with process, thread, local time, the
// writing function and its source line, sent to the platform's debug output. There is no level and no
// switch; a line that cannot be formatted is dropped, and logging never throws.
#pragma once

#include <cstdint>
#include <string_view>

namespace Utils {

// Formats the prefix "<P%05d><T%05d><%04d-%02d-%02d %02d:%02d:%02d.%03d>(%s)<%04d>: " concatenated
// with the message format, and hands the line to the debug output. The arguments after `format` are
// the prefix's values in that order, then the message's own.
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The qualified name of a function from the compiler's pretty function text:
// "void CDownloadInstaller::Start(int)" -> "CDownloadInstaller::Start".
std::string_view QualifiedFunctionName(std::string_view prettyFunction);

// Writes one line for a log site; used by the DEBUG_LOG macro (time read once, ids of the caller).
void LogSite(std::string_view prettyFunction, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace Utils

// DEBUG_LOG("DL_TYPE=%d\r\n", type): one diagnostic line from this site.
#define DEBUG_LOG(...) ::Utils::LogSite(__PRETTY_FUNCTION__, __LINE__, __VA_ARGS__)
