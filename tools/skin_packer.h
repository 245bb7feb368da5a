// Makes the skin package: a 7z archive, LZMA2 in one solid block, names stored with "/", and a folder
// entry for every folder that holds a packed file. Entries carry a fixed time so that the same skin
// always gives the same bytes.
#pragma once

#include <string>
#include <vector>

// Packs the files `names` (relative to `folder`, "/" separators, in archive order) into `archive`.
// With no names, every regular file under `folder` is packed in byte order of the names. False, with
// a message in `error`, when a file cannot be read or the archive cannot be written.
bool PackSkin(const std::string& folder, std::vector<std::string> names, const std::string& archive,
              std::string& error);
