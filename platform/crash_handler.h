// The last-chance crash reporter: runs a report when the process is about to die of a fault.
#pragma once

#include <functional>

namespace platform {

// Installs `report` for the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, on an alternate
// stack so that a stack overflow is caught too) and for std::terminate. The report runs at most once,
// on the thread that faulted; a fault inside the report is not reported again. Afterwards the
// default action is restored and the signal raised again, so the process still dies of it (and
// leaves a core dump where the system keeps them). The report is best effort: it runs in a signal
// handler and must not wait for locks the faulting thread may hold for long.
void InstallCrashHandler(std::function<void()> report);

// Makes a write to a closed pipe, or one past the file-size limit (ulimit -f), fail like any other
// write instead of ending the process (SIGPIPE and SIGXFSZ ignored).
void IgnoreWriteSignals();

// Ends the process after `seconds` whatever it is doing then (SIGALRM's default action): a report
// made while dying must not turn a crash into a hang.
void EndProcessWithin(unsigned seconds);

}  // namespace platform
