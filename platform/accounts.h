// Administrator facts of the user and of the running process.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The user of the session the installer serves: $SUDO_USER when set (an elevation keeps the name of
// who asked for it), else the login name, else the account of the real user id. Empty when none.
std::string SessionUserName();

// True when one of the group names is an administrators' group ("sudo", "wheel" or "admin").
bool IsAdministratorGroup(const std::vector<std::string>& groupNames);

// True when the account named `user` has administrator rights: the superuser, or a member of an
// administrators' group. False for an unknown user or a failed query.
bool AccountIsAdministrator(const std::string& user);

// The session user has an administrator account (false when there is no session user).
bool ConsoleUserIsAdministrator();

// The running process itself has administrator rights (its effective user is the superuser).
bool ProcessHasAdministratorToken();

// The user the process acts as (its effective user id).
unsigned EffectiveUserId();
// The user who started the process (its real user id).
unsigned RealUserId();

// The home folder of the account named `user`; empty for an unknown user or a failed query.
std::string HomeFolderOf(const std::string& user);

}  // namespace platform
