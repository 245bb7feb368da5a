// The format of a package made by vozizur-mkpackage: the setup stub program, then the payload, then a
// fixed trailer. The payload is a sequence of records:
//   u8 kind (1 settings, 2 folder, 3 file, 4 icon) | u32 name length | name | u32 mode | u64 size | bytes
// and the trailer is u64 payload offset | u64 payload size | the 8 bytes "VZPKG001" (little-endian
// numbers). The settings record holds "key=value" lines. Names are relative paths with '/'; an icon's
// name is its folder in the hicolor theme and its type ("48x48.png", "scalable.svg").
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace package_format {

inline constexpr char kMagic[9] = "VZPKG001";
inline constexpr size_t kTrailerBytes = 24;
inline constexpr uint64_t kMaxIconBytes = 4u << 20;  // an icon larger than this is refused

enum class Kind : uint8_t { kSettings = 1, kFolder = 2, kFile = 3, kIcon = 4 };

struct Record {
  Kind kind = Kind::kFile;
  std::string name;
  uint32_t mode = 0644;
  uint64_t offset = 0;  // where the bytes start in the package file (reading only)
  uint64_t size = 0;
  std::string bytes;  // the content of an icon record; reading: also the settings record's
};

struct Payload {
  uint64_t stubSize = 0;  // the package's first stubSize bytes are the stub program
  std::map<std::string, std::string> settings;
  std::vector<Record> entries;  // folders and files in packing order (a folder before what it holds)
  std::vector<Record> icons;    // the product's icon at the sizes it has
};

// A relative name that stays inside the folder it is unpacked into: not empty, not absolute, no "."
// or ".." component, no empty component, no backslash or control character.
bool IsSafeRelativeName(const std::string& name);

// An icon record's name: "NxN.png" (N decimal) or "scalable.svg".
bool IsIconName(const std::string& name);

// Writes stub + payload + trailer to `out`. Files are streamed from `files` (name -> path on disk); the
// icons' records carry their bytes.
bool WritePackage(const std::string& stubPath, const std::map<std::string, std::string>& settings,
                  const std::vector<Record>& folders, const std::vector<std::pair<std::string, std::string>>& files,
                  const std::string& out, std::string& error, const std::vector<Record>& icons = {});

// Reads the payload's table of a package (without the file bytes). False when the file has no valid
// trailer or a record is damaged or unsafe.
bool ReadPayload(const std::string& packagePath, Payload& payload, std::string& error);

}  // namespace package_format
