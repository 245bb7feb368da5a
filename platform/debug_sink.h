// The debug output: where diagnostic lines go. One call hands over one whole line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Receives one whole formatted line (as written, including its own line end if any).
using DebugSink = std::function<void(std::string_view line)>;

// Where the default sink writes.
struct DebugDestination {
  enum class Kind {
    kStderr,       // standard error
    kFile,         // `path`, appended to
    kRotatingLog,  // the folder `path`: one file per run, the last five runs kept (platform/rotating_log.h)
    kNone,         // nowhere
  };
  Kind kind = Kind::kStderr;
  std::string path;
};

// The destination the environment variable VOZIZUR_DEBUG_LOG asks for: "stderr" standard error,
// "off" nowhere, any other text a file to append to; unset or empty, `fallback`.
DebugDestination DebugDestinationFromEnvironment(const DebugDestination& fallback);

// Sends one line to the current sink. The default sink writes the line with a single write(2) to its
// destination, so that lines of two threads or processes never interleave; a trailing "\r\n" is
// written as "\n" and a line without an end gets one. Never throws, never reports a failure.
void WriteDebugLine(std::string_view line);

// Chooses the default sink's destination for the rest of the process; a program calls it once, early
// in main (lines written before, during static initialisation, went to the environment's choice).
// A program that never calls it writes where DebugDestinationFromEnvironment sends the lines, with
// standard error as the fallback. A file that cannot be opened falls back to standard error; a rotating
// log that cannot be written drops its lines.
void SetDebugDestination(const DebugDestination& destination);

// Installs a sink for the whole process (tests capture lines with it); an empty sink restores the
// default. Returns the previous sink, once no other thread is still inside it: its owner may then go
// away even while other threads go on logging. A sink must not install sinks itself.
DebugSink SetDebugSink(DebugSink sink);

}  // namespace platform
