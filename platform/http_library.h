// The HTTP library (libcurl) is opened when it is first needed, as a delay-loaded library is: the
// program calls curl's functions as usual (this target defines them and forwards each call to the
// library), but libcurl and the thirty-odd libraries under it (TLS, Kerberos, LDAP, SSH, IDN, ...) are
// not loaded with the program. Loading them takes about as long as building the whole main window, so
// start-up has them loaded and initialised on a helper thread (StartHttpLibrary), in a windowed run
// once the window has been painted (ReleaseHttpLibrary); every forwarded call waits until that is done.
//
// When libcurl cannot be opened or lacks a function, the forwarders answer as the library does for a
// handle it could not make: curl_global_init and the transfer calls CURLE_FAILED_INIT, curl_easy_init
// and curl_slist_append a null pointer, curl_version_info a null pointer, clean-ups nothing. The trace
// says why once.
#pragma once

namespace platform {

// Opens libcurl and runs curl_global_init(`flags`) on a helper thread, once; later calls do nothing.
// With `held`, the helper waits for ReleaseHttpLibrary, or for the first call that needs the library,
// before it starts: the system's loader serves one caller at a time, and a window being built loads
// plugins. Without a thread (the system refuses one) the work is done on the first call that needs it.
void StartHttpLibrary(long flags, bool held = false);

// Lets a held StartHttpLibrary go on. Does nothing otherwise.
void ReleaseHttpLibrary();

// Waits for the library (opening it now when nobody has started it) and tells whether it is usable:
// opened with every function the program calls and, when StartHttpLibrary ran, initialised.
bool HttpLibraryUsable();

}  // namespace platform
