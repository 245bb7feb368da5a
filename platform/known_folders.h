// Folders that stand in for the Windows special folders the installer places things in.
#pragma once

#include <string>

namespace platform {

// Where programs are installed ("program files"): /opt for the superuser, else ~/.local/opt.
std::string ProgramFilesFolder();

// The folder shared by every user's documents ("common documents"): /var/lib for the superuser,
// else the user's data home.
std::string CommonDocumentsFolder();

}  // namespace platform
