// Another user of the same machine, for tests of what one user can do to another through shared
// folders: a fresh account made with useradd (as root) and removed again with userdel when the object
// goes, also when the test fails. Commands run as that user through runuser.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/spawned_child.h"

namespace testing_support {

class SecondUser {
 public:
  // Makes an account with a name of its own (no home folder, no login shell needed). When that is not
  // possible (not root, no useradd or runuser), the object holds no user and unavailable() says why.
  SecondUser();
  ~SecondUser();
  SecondUser(const SecondUser&) = delete;
  SecondUser& operator=(const SecondUser&) = delete;

  // Empty when the user exists; else why there is none (for GTEST_SKIP).
  const std::string& unavailable() const { return unavailable_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // Runs a program as this user to its end (runuser -u NAME -- ARGS...); its exit status.
  int Run(const std::vector<std::string>& arguments) const;
  // Starts a program as this user with pipes on its standard input and output (see SpawnedChild).
  std::unique_ptr<SpawnedChild> Start(const std::vector<std::string>& arguments) const;

  // The hostile helper (tests/support/hostile.py) with these arguments, as this user: see the top of
  // that file for what it can do.
  int Hostile(const std::vector<std::string>& arguments) const;
  std::unique_ptr<SpawnedChild> StartHostile(const std::vector<std::string>& arguments) const;

 private:
  std::string name_;
  std::string unavailable_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// The path of the hostile helper.
std::string HostileHelper();

// Makes `path` and every folder above it up to "/" enterable by every user (adds the search bit), so
// that a second user can reach what a test made in its private temporary folder.
void LetEveryoneEnter(const std::string& path);

}  // namespace testing_support

// Skips the test with a clear message when no second user can be had.
#define SKIP_WITHOUT_SECOND_USER(user)                               \
  if (!(user).unavailable().empty()) {                               \
    GTEST_SKIP() << "needs a second user: " << (user).unavailable(); \
  }
