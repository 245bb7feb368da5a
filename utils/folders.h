// Making a folder with every missing level above it.
#pragma once

#include <string>

namespace Utils {

// Creates every missing folder along the path ('/' and '\' both separate). False for a path of more
// than 260 characters or when a level cannot be made; levels made before that stay.
bool CreateDirectoryPath(const std::string& path);

}  // namespace Utils
