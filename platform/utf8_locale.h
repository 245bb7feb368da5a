// Utf8LocaleScope: switches the calling thread alone to the "C.UTF-8" locale for its lifetime, so
// that a library converting names through the current locale (libarchive's 7z UTF-16 names) keeps
// Chinese text whatever the process locale is. Where "C.UTF-8" is not available it changes nothing.
#pragma once

namespace platform {

class Utf8LocaleScope {
 public:
  Utf8LocaleScope();
  ~Utf8LocaleScope();
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

 private:
  void* utf8_ = nullptr;      // the thread's new locale, or none
  void* previous_ = nullptr;  // the thread's locale before it
};

}  // namespace platform
