// A libcurl that is broken in the way VOZIZUR_BROKEN_CURL says, for the installer started with this
// file's folder on LD_LIBRARY_PATH: every function the installer looks up is there, but the global
// initialisation never returns ("hang") or crashes ("crash"); otherwise it fails.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" {

__attribute__((visibility("default"))) int curl_global_init(long) {
  const char* how = std::getenv("VOZIZUR_BROKEN_CURL");
  if (how != nullptr && std::strcmp(how, "hang") == 0) {
    for (;;) ::pause();
  }
  if (how != nullptr && std::strcmp(how, "crash") == 0) ::raise(SIGSEGV);
  return 2;  // CURLE_FAILED_INIT
}

#define BROKEN(name) \
  __attribute__((visibility("default"))) void* name() { return nullptr; }
BROKEN(curl_global_cleanup)
BROKEN(curl_version_info)
BROKEN(curl_easy_init)
BROKEN(curl_easy_setopt)
BROKEN(curl_easy_perform)
BROKEN(curl_easy_getinfo)
BROKEN(curl_easy_cleanup)
BROKEN(curl_easy_reset)
BROKEN(curl_easy_strerror)
BROKEN(curl_slist_append)
BROKEN(curl_slist_free_all)
#undef BROKEN

}  // extern "C"
