// The debug output: where diagnostic lines go. One call hands over one whole line.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

// Receives one whole formatted line (as written, including its own line end if any).
using DebugSink = std::function<void(std::string_view line)>;

// Sends one line to the current sink. The default sink writes the line with a single write(2) to
// stderr, or to the file named by VOZIZUR_DEBUG_LOG (opened for appending), so that lines of two
// threads or processes never interleave; a trailing "\r\n" is written as "\n" and a line without an
// end gets one. Never throws, never reports a failure.
void WriteDebugLine(std::string_view line);

// Installs a sink for the whole process (tests capture lines with it); an empty sink restores the
// default. Returns the previous sink, once no other thread is still inside it: its owner may then go
// away even while other threads go on logging. A sink must not install sinks itself.
DebugSink SetDebugSink(DebugSink sink);

}  // namespace platform
