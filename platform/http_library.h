// The HTTP library (libcurl) is opened when it is first needed, as a delay-loaded library is: the
// program calls curl's functions as usual (this target defines them and forwards each call to the
// library), but libcurl and the thirty-odd libraries under it (TLS, Kerberos, LDAP, SSH, IDN, ...) are
// not loaded with the program. Loading them takes about as long as building the whole main window, so
// start-up has them loaded and initialised on a helper thread (StartHttpLibrary), in a windowed run
// once the window has been painted (ReleaseHttpLibrary); every forwarded call waits until that is done.
//
// When libcurl cannot be opened, lacks a function, fails its initialisation or is not ready within
// kHttpLibraryWaitLimit (a library whose initialisation hangs), it is unavailable for the rest of the
// process, and the forwarders answer as the library does for a handle it could not make:
// curl_global_init and the transfer calls CURLE_FAILED_INIT, curl_easy_init and curl_slist_append a null
// pointer, curl_version_info a null pointer, clean-ups nothing. The trace says why once, beginning
// "HTTP library unavailable". No wait for the library is longer than kHttpLibraryWaitLimit.
#pragma once

#include <chrono>

namespace platform {

// The longest any caller waits for the library to be opened and initialised. Loading it takes a small
// fraction of this on a busy machine.
inline constexpr std::chrono::seconds kHttpLibraryWaitLimit{10};

// Opens libcurl and runs its global initialisation (everything: SSL and the system's socket layer) on
// a helper thread, once; later calls do nothing. With `held`, the helper waits for
// ReleaseHttpLibrary, or for the first call that needs the library, before it starts: the system's
// loader serves one caller at a time, and a window being built loads plugins. Without a thread (the
// system refuses one) the work is done on the first call that needs it. A process that never calls
// this, and never calls curl, never loads libcurl.
void StartHttpLibrary(bool held = false);

// Lets a held StartHttpLibrary go on. Does nothing otherwise.
void ReleaseHttpLibrary();

// Waits for the library (opening it now when nobody has started it) and tells whether it is usable:
// opened with every function the program calls and, when StartHttpLibrary ran, initialised.
bool HttpLibraryUsable();

// The same, waiting no longer than `limit` (nor kHttpLibraryWaitLimit): false when the library is not
// usable by then. A library still loading when `limit` runs out stays usable for later callers.
bool WaitForHttpLibrary(std::chrono::milliseconds limit);

// True once the library is known to be unavailable (see above). Never waits and never loads it.
bool HttpLibraryUnavailable();

// The process's end: cleans up the global initialisation that StartHttpLibrary made, waiting for the
// helper no longer than kHttpLibraryWaitLimit. Loads nothing: without StartHttpLibrary, or with a
// library that is unavailable, it does nothing.
void StopHttpLibrary();

}  // namespace platform
