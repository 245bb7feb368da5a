// libcurl opened on demand with dlopen, and the curl functions the program calls defined here as
// forwarders to it (see http_library.h).
//
// curl's header turns curl_easy_setopt and curl_easy_getinfo into type-checking macros; the
// definitions below are the functions themselves, so the checks are switched off in this file only.
#define CURL_DISABLE_TYPECHECK 1
#include "platform/http_library.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <string>
#include <system_error>
#include <thread>

#include "platform/debug_sink.h"
#include "platform/mutex.h"

namespace {

using platform::kHttpLibraryWaitLimit;

// The library's file name: its soname, which the system's loader finds as it would at start-up.
constexpr const char* kLibraryName = "libcurl.so.4";

struct Api {
  CURLcode (*global_init)(long);
  void (*global_cleanup)();
  curl_version_info_data* (*version_info)(CURLversion);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// Made once and never freed: a helper thread still opening the library when the process ends must not
// find its state destroyed under it.
struct Library {
  platform::Mutex mutex;
  platform::CondVar finished;
  enum class Stage { kIdle, kStarted, kOpening, kReady } stage GUARDED_BY(mutex) = Stage::kIdle;
  // Whether the helper initialises the library, and whether it may go on.
  bool initialise GUARDED_BY(mutex) = false;
  bool released GUARDED_BY(mutex) = false;
  // StopHttpLibrary came before the helper went on: it never opens the library.
  bool stopped GUARDED_BY(mutex) = false;
  // When the helper began to open the library (kOpening).
  std::chrono::steady_clock::time_point openingSince GUARDED_BY(mutex);
  std::atomic<bool> ready{false};
  // Not ready within kHttpLibraryWaitLimit: unavailable for the rest of the process, whatever the
  // helper does later.
  std::atomic<bool> abandoned{false};
  // Written once before `ready`, read only after it.
  bool opened = false;
  bool initialiseRan = false;
  CURLcode initialised = CURLE_OK;
  Api api{};
};

Library& TheLibrary() {
  static Library* library = new Library;
  return *library;
}

void Unavailable(const std::string& why) { platform::WriteDebugLine("HTTP library unavailable: " + why); }

template <typename Function>
bool Resolve(void* handle, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  if (function == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
  return function != nullptr;
}

// Opens the library and finds every function; true when all are there.
bool Open(Api& api) {
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    Unavailable(reason ? reason : kLibraryName);
    return false;
  }
  std::string missing;
  bool all = Resolve(handle, "curl_global_init", api.global_init, missing);
  all &= Resolve(handle, "curl_global_cleanup", api.global_cleanup, missing);
  all &= Resolve(handle, "curl_version_info", api.version_info, missing);
  all &= Resolve(handle, "curl_easy_init", api.easy_init, missing);
  all &= Resolve(handle, "curl_easy_setopt", api.easy_setopt, missing);
  all &= Resolve(handle, "curl_easy_perform", api.easy_perform, missing);
  all &= Resolve(handle, "curl_easy_getinfo", api.easy_getinfo, missing);
  all &= Resolve(handle, "curl_easy_cleanup", api.easy_cleanup, missing);
  all &= Resolve(handle, "curl_easy_reset", api.easy_reset, missing);
  all &= Resolve(handle, "curl_easy_strerror", api.easy_strerror, missing);
  all &= Resolve(handle, "curl_slist_append", api.slist_append, missing);
  all &= Resolve(handle, "curl_slist_free_all", api.slist_free_all, missing);
  if (!all) {
    Unavailable(std::string(kLibraryName) + " lacks " + missing);
    // The handle stays open: a library that is half there is not unloaded under anyone.
    return false;
  }
  return true;
}

// The helper: waits until it may go on (or someone needs the library), then opens the library and
// initialises it when asked to.
void Helper(Library& library) EXCLUDES(library.mutex) {
  bool initialise;
  {
    platform::MutexLock lock(library.mutex);
    library.finished.Wait(library.mutex, [&]() REQUIRES(library.mutex) { return library.released; });
    if (library.stopped) {
      // StopHttpLibrary came first; a later need starts afresh.
      library.stopped = false;
      library.stage = Library::Stage::kIdle;
      return;
    }
    initialise = library.initialise;
    library.stage = Library::Stage::kOpening;
    library.openingSince = std::chrono::steady_clock::now();
  }
  library.opened = Open(library.api);
  if (library.opened && initialise) {
    library.initialised = library.api.global_init(CURL_GLOBAL_ALL);
    library.initialiseRan = true;
    if (library.initialised != CURLE_OK) {
      Unavailable("curl_global_init failed with " + std::to_string(int(library.initialised)));
    }
  }
  platform::MutexLock lock(library.mutex);
  library.stage = Library::Stage::kReady;
  library.ready.store(true, std::memory_order_release);
  library.finished.NotifyAll();
}

// Starts the helper; the caller holds the lock and found the stage idle. Without a thread the work is
// done here, unbounded: nothing else is left to do it.
void StartLocked(Library& library, bool initialise, bool held) REQUIRES(library.mutex) {
  library.stage = Library::Stage::kStarted;
  library.initialise = initialise;
  library.released = !held;
  try {
    std::thread([&library] { Helper(library); }).detach();
  } catch (const std::system_error&) {
    library.released = true;
    library.mutex.Unlock();
    Helper(library);
    library.mutex.Lock();
  }
}

// Waits for the helper, at most `limit` and never past kHttpLibraryWaitLimit from the moment it began
// to open the library; true once it is done in time.
bool WaitLocked(Library& library, std::chrono::milliseconds limit) REQUIRES(library.mutex) {
  if (library.stage == Library::Stage::kIdle) StartLocked(library, /*initialise=*/false, /*held=*/false);
  library.released = true;
  library.finished.NotifyAll();
  const auto until =
      std::chrono::steady_clock::now() + std::min<std::chrono::milliseconds>(limit, kHttpLibraryWaitLimit);
  while (library.stage != Library::Stage::kReady && !library.abandoned.load()) {
    auto wakeUp = until;
    if (library.stage == Library::Stage::kOpening)
      wakeUp = std::min(wakeUp, library.openingSince + kHttpLibraryWaitLimit);
    if (library.finished.WaitUntil(library.mutex, wakeUp) == std::cv_status::timeout) {
      if (library.stage == Library::Stage::kOpening &&
          std::chrono::steady_clock::now() >= library.openingSince + kHttpLibraryWaitLimit) {
        library.abandoned.store(true);
        library.finished.NotifyAll();
        Unavailable(std::string(kLibraryName) + " was not opened and initialised within " +
                    std::to_string(kHttpLibraryWaitLimit.count()) + " s");
      } else if (std::chrono::steady_clock::now() >= until) {
        return false;
      }
    }
  }
  return !library.abandoned.load();
}

// The functions, once the library is ready; null when it is unavailable. Opens it when nobody has
// started it.
const Api* Functions(std::chrono::milliseconds limit = kHttpLibraryWaitLimit) {
  Library& library = TheLibrary();
  if (library.abandoned.load()) return nullptr;
  if (!library.ready.load(std::memory_order_acquire)) {
    platform::MutexLock lock(library.mutex);
    if (!WaitLocked(library, limit)) return nullptr;
  }
  return library.opened ? &library.api : nullptr;
}

}  // namespace

namespace platform {

void StartHttpLibrary(bool held) {
  Library& library = TheLibrary();
  platform::MutexLock lock(library.mutex);
  if (library.stage == Library::Stage::kIdle) StartLocked(library, /*initialise=*/true, held);
}

void ReleaseHttpLibrary() {
  Library& library = TheLibrary();
  platform::MutexLock lock(library.mutex);
  library.released = true;
  library.finished.NotifyAll();
}

bool HttpLibraryUsable() { return WaitForHttpLibrary(kHttpLibraryWaitLimit); }

bool WaitForHttpLibrary(std::chrono::milliseconds limit) {
  const Api* api = Functions(limit);
  const Library& library = TheLibrary();
  return api != nullptr && (!library.initialiseRan || library.initialised == CURLE_OK);
}

bool HttpLibraryUnavailable() {
  const Library& library = TheLibrary();
  if (library.abandoned.load()) return true;
  if (!library.ready.load(std::memory_order_acquire)) return false;
  return !library.opened || (library.initialiseRan && library.initialised != CURLE_OK);
}

void StopHttpLibrary() {
  Library& library = TheLibrary();
  {
    platform::MutexLock lock(library.mutex);
    if (library.stage == Library::Stage::kIdle) return;
    if (library.stage == Library::Stage::kStarted && !library.released) {
      // Held and never needed: the helper goes without opening anything.
      library.stopped = true;
      library.released = true;
      library.finished.NotifyAll();
      return;
    }
    if (!WaitLocked(library, kHttpLibraryWaitLimit)) return;
  }
  // Ready: what the helper found is written once and no longer changes.
  if (library.opened && library.initialiseRan && library.initialised == CURLE_OK) library.api.global_cleanup();
}

}  // namespace platform

extern "C" {

CURLcode curl_global_init(long flags) {
  const Api* api = Functions();
  return api ? api->global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup() {
  if (const Api* api = Functions()) api->global_cleanup();
}

curl_version_info_data* curl_version_info(CURLversion version) {
  const Api* api = Functions();
  return api ? api->version_info(version) : nullptr;
}

CURL* curl_easy_init() {
  const Api* api = Functions();
  return api ? api->easy_init() : nullptr;
}

// The option's number says the type of its one argument, as in the library itself.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  const Api* api = Functions();
  if (api == nullptr) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, option);
  CURLcode result;
  const int type = static_cast<int>(option) / 10000 * 10000;
  if (type == CURLOPTTYPE_LONG) {
    result = api->easy_setopt(handle, option, va_arg(arguments, long));
  } else if (type == CURLOPTTYPE_OFF_T) {
    result = api->easy_setopt(handle, option, va_arg(arguments, curl_off_t));
  } else if (type == CURLOPTTYPE_FUNCTIONPOINT) {
    using AnyFunction = void (*)();
    result = api->easy_setopt(handle, option, va_arg(arguments, AnyFunction));
  } else {
    // Objects, strings, lists, callback data and blobs are all passed as pointers.
    result = api->easy_setopt(handle, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return result;
}

CURLcode curl_easy_perform(CURL* handle) {
  const Api* api = Functions();
  return api ? api->easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every piece of information is written through the one pointer passed.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const Api* api = Functions();
  if (api == nullptr) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, info);
  void* out = va_arg(arguments, void*);
  va_end(arguments);
  return api->easy_getinfo(handle, info, out);
}

void curl_easy_cleanup(CURL* handle) {
  if (const Api* api = Functions()) api->easy_cleanup(handle);
}

void curl_easy_reset(CURL* handle) {
  if (const Api* api = Functions()) api->easy_reset(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  const Api* api = Functions();
  return api ? api->easy_strerror(code) : "the HTTP library is not available";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const Api* api = Functions();
  return api ? api->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const Api* api = Functions()) api->slist_free_all(list);
}

}  // extern "C"
