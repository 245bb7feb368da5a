#include "tests/support/run_program.h"

#include "platform/piped_child.h"

namespace testing_support {

ProgramResult RunProgram(const std::vector<std::string>& arguments) {
  platform::PipedChild child;
  ProgramResult r;
  if (!child.Start(arguments)) return r;
  char buffer[4096];
  for (long n; (n = child.ReadOutput(buffer, sizeof(buffer), -1)) > 0;) r.output.append(buffer, static_cast<size_t>(n));
  r.exitCode = child.Wait();
  return r;
}

}  // namespace testing_support
