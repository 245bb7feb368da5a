// Small services of the host: GUID texts and the installer's private temporary folder.
#pragma once

#include <string>

namespace Utils {

// A new GUID as 32 hexadecimal digits, "%08X%04X%04x%02X..." (third group lower case).
std::string NewGuidText();

// The installer's private temporary folder, ending with '/', made on first use: "~DeveveDave.92482V06UZ471O17"
// in the temporary folder, or, when another user owns that name, the same name followed by "." and the
// user id. Empty when it cannot be provided safely (see platform::EnsurePrivateFolder).
std::string GetTempFolder();

}  // namespace Utils
