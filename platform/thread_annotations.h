// Lock rules the compiler checks: clang's thread-safety analysis (-Wthread-safety) reads these
// attributes and refuses a guarded member touched without its lock, a function that needs a lock called
// without it, and a lock taken twice or never given back. Other compilers see nothing.
//
// The rule goes on the declaration: a member `GUARDED_BY(mutex_)` (the data) or `PT_GUARDED_BY(mutex_)`
// (what a pointer points at); a function `REQUIRES(mutex_)` when its caller holds the lock,
// `EXCLUDES(mutex_)` when it takes the lock itself. The lock is a platform::Mutex (platform/mutex.h).
// `NO_THREAD_SAFETY_ANALYSIS` is for the few places whose safety the analysis cannot see (a member only
// one thread touches at a time by hand-over); its comment says why.
#pragma once

#if defined(__clang__)
#define THREAD_ANNOTATION_(x) __attribute__((x))
#else
#define THREAD_ANNOTATION_(x)
#endif

#define CAPABILITY(x) THREAD_ANNOTATION_(capability(x))
#define SCOPED_CAPABILITY THREAD_ANNOTATION_(scoped_lockable)
#define GUARDED_BY(x) THREAD_ANNOTATION_(guarded_by(x))
#define PT_GUARDED_BY(x) THREAD_ANNOTATION_(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) THREAD_ANNOTATION_(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) THREAD_ANNOTATION_(acquired_after(__VA_ARGS__))
#define REQUIRES(...) THREAD_ANNOTATION_(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) THREAD_ANNOTATION_(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) THREAD_ANNOTATION_(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANNOTATION_(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) THREAD_ANNOTATION_(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) THREAD_ANNOTATION_(assert_capability(x))
#define RETURN_CAPABILITY(x) THREAD_ANNOTATION_(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS THREAD_ANNOTATION_(no_thread_safety_analysis)
