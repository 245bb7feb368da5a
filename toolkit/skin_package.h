// The skin package: a 7z (or zip) archive held in memory, opened once, every file entry decompressed
// and kept. Lookups follow the package's name rule: "\" and "/" are the same separator, letters match
// without regard to case, the first entry in archive order wins and folder entries are never found.
// Knows nothing of Qt, so that the fuzz target links it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skin {

enum class ArchiveKind { Zip, SevenZip };

class SkinPackage {
 public:
  struct Entry {
    std::string name;         // UTF-8, as stored ("/" separators)
    std::uint32_t index = 0;  // position among all entries of the archive, folders counted
    std::uint64_t size = 0;
    std::vector<unsigned char> data;
  };
  struct Found {
    std::uint32_t index = 0;
    std::uint64_t size = 0;
  };

  // Reads the whole archive from `data`; none when the reader rejects it (damaged, truncated, not of
  // `kind`, or unpacking to more than kMaxUnpackedBytes). The bytes are not kept.
  static std::unique_ptr<SkinPackage> Open(const void* data, std::size_t size,
                                           ArchiveKind kind = ArchiveKind::SevenZip);

  // The first file entry matching `name` under the name rule.
  std::optional<Found> Find(std::string_view name) const;
  // A copy of entry `index`'s bytes (as returned by Find); empty for an unknown index.
  std::vector<unsigned char> Extract(std::uint32_t index) const;
  // The kept bytes of the first entry matching `name`; nullptr when there is none. Valid as long as
  // the package.
  const std::vector<unsigned char>* Data(std::string_view name) const;

  const std::vector<Entry>& entries() const { return entries_; }

  // True when `requested` names `stored` under the name rule.
  static bool NameMatches(std::string_view stored, std::string_view requested);

  // A guard against archive bombs: the shipped skin unpacks to well under a megabyte.
  static constexpr std::uint64_t kMaxUnpackedBytes = 64u << 20;

 private:
  std::vector<Entry> entries_;
};

}  // namespace skin
