#include "tests/support/second_user.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace testing_support {
namespace {

// Runs a program (no shell) to its end with its output thrown away; its exit status.
int RunQuietly(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = arguments;
  SpawnedChild child(argv);
  child.CloseInput();
  std::string line;
  while (child.ReadLine(line)) {
  }
  return child.Wait();
}

bool Executable(const char* path) { return ::access(path, X_OK) == 0; }

}  // namespace

std::string HostileHelper() { return VOZIZUR_HOSTILE_HELPER; }

SecondUser::SecondUser() {
  if (::geteuid() != 0) {
    unavailable_ = "the tests do not run as root (useradd needs it)";
    return;
  }
  for (const char* tool : {"/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/runuser"}) {
    if (!Executable(tool)) {
      unavailable_ = std::string(tool) + " is missing";
      return;
    }
  }
  // A name no other test (of this or another worktree) takes at the same time.
  static std::atomic<int> counter{0};
  std::string name = "vzt" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
  // Another useradd may hold the account files' lock for a moment.
  int status = -1;
  for (int attempt = 0; attempt < 50 && status != 0; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = RunQuietly({"/usr/sbin/useradd", "--no-create-home", "--shell", "/bin/sh", "--user-group", name});
    if (status == 9) break;  // the name exists: not ours to use
  }
  passwd* entry = status == 0 ? ::getpwnam(name.c_str()) : nullptr;
  if (entry == nullptr) {
    unavailable_ = "useradd " + name + " failed (status " + std::to_string(status) + ")";
    return;
  }
  name_ = name;
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
}

SecondUser::~SecondUser() {
  if (name_.empty()) return;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A process of the user still running would keep the account: end them first.
    RunQuietly({"/usr/bin/pkill", "-KILL", "-u", name_});
    if (RunQuietly({"/usr/sbin/userdel", name_}) == 0 || ::getpwnam(name_.c_str()) == nullptr) return;
  }
}

int SecondUser::Run(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"/usr/sbin/runuser", "-u", name_, "--"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunQuietly(argv);
}

std::unique_ptr<SpawnedChild> SecondUser::Start(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"/usr/sbin/runuser", "-u", name_, "--"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return std::make_unique<SpawnedChild>(argv);
}

int SecondUser::Hostile(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"/usr/bin/python3", HostileHelper()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Run(argv);
}

std::unique_ptr<SpawnedChild> SecondUser::StartHostile(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"/usr/bin/python3", HostileHelper()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Start(argv);
}

void LetEveryoneEnter(const std::string& path) {
  for (std::string level = path; !level.empty() && level != "/";) {
    struct stat st {};
    if (::stat(level.c_str(), &st) == 0) ::chmod(level.c_str(), (st.st_mode & 07777) | 0111);
    size_t slash = level.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    level.resize(slash);
  }
}

}  // namespace testing_support
