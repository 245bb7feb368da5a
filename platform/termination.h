// A last piece of work before the process dies of SIGINT, SIGTERM or SIGHUP: the counterpart of the
// console control handler that Windows runs before it ends a process on Ctrl-C, a closed console or a
// log-off.
#pragma once

#include <functional>

namespace platform {

// Makes SIGINT, SIGTERM and SIGHUP run `work` on a thread of its own before the handling installed
// for them so far (EndChildrenWithProcess's, or the default) goes on and the process dies of the
// signal. The handler only wakes that thread (it is async-signal-safe) and holds the thread the
// signal landed on until the end. `work` gets `limitSeconds` in all: should it not return by then
// (a lock held by the thread the signal stopped, say), the process goes on to die without it. A second
// signal while `work` runs ends the process at once. A signal ignored so far stays ignored. Call once,
// after EndChildrenWithProcess; false when no thread or pipe could be made (the signals then keep their
// earlier handling). `work` must not wait for the network.
bool RunBeforeTerminationSignals(std::function<void()> work, unsigned limitSeconds);

}  // namespace platform
