#include "toolkit/skin_package.h"

#include <archive.h>
#include <archive_entry.h>

#include "platform/utf8_locale.h"

namespace skin {

namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Next code point of UTF-8 text; a byte that starts no valid sequence stands for itself, so that
// such names still compare.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
  if (i + extra >= s.size()) extra = 0;
  char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  i += extra + 1;
  return cp;
}

// Upper case for the letters of ASCII, Latin-1, Greek and Cyrillic; "\" counts as "/".
char32_t FoldCase(char32_t c) {
  if (c == '\\') return '/';
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

// The 7z start header names where the archive's own header lies. The reader allocates what it says
// before it looks further, so a damaged or crafted one could ask for gigabytes; an archive held
// whole in memory must contain its header.
bool SevenZipHeaderInside(const unsigned char* data, std::size_t size) {
  constexpr std::size_t kStartHeader = 32;
  if (size < kStartHeader) return false;
  auto u64 = [&](std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | data[at + std::size_t(i)];
    return v;
  };
  const std::uint64_t offset = u64(12), length = u64(20), room = size - kStartHeader;
  return offset <= room && length <= room - offset;
}

}  // namespace

bool SkinPackage::NameMatches(std::string_view stored, std::string_view requested) {
  std::size_t i = 0, j = 0;
  while (i < stored.size() && j < requested.size()) {
    if (FoldCase(NextCodePoint(stored, i)) != FoldCase(NextCodePoint(requested, j))) return false;
  }
  return i == stored.size() && j == requested.size();
}

std::unique_ptr<SkinPackage> SkinPackage::Open(const void* data, std::size_t size, ArchiveKind kind) {
  if (data == nullptr || size == 0) return nullptr;
  if (kind == ArchiveKind::SevenZip && !SevenZipHeaderInside(static_cast<const unsigned char*>(data), size)) {
    return nullptr;
  }
  platform::Utf8LocaleScope locale;  // keeps the entries' Chinese names
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  if (!a) return nullptr;
  if (kind == ArchiveKind::SevenZip) {
    archive_read_support_format_7zip(a.get());
  } else {
    archive_read_support_format_zip(a.get());
  }
  if (archive_read_open_memory(a.get(), data, size) != ARCHIVE_OK) return nullptr;

  auto package = std::unique_ptr<SkinPackage>(new SkinPackage);
  std::uint64_t unpacked = 0;
  std::uint32_t index = 0;
  for (;; ++index) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return nullptr;
    if (archive_entry_filetype(entry) == AE_IFDIR) continue;
    const char* name = archive_entry_pathname_utf8(entry);
    if (name == nullptr) name = archive_entry_pathname(entry);
    if (name == nullptr) return nullptr;  // a name that cannot be converted cannot be looked up
    Entry kept;
    kept.name = name;
    kept.index = index;
    unsigned char chunk[64 * 1024];
    for (;;) {
      la_ssize_t n = archive_read_data(a.get(), chunk, sizeof chunk);
      if (n < 0) return nullptr;
      if (n == 0) break;
      unpacked += static_cast<std::uint64_t>(n);
      if (unpacked > kMaxUnpackedBytes) return nullptr;
      kept.data.insert(kept.data.end(), chunk, chunk + n);
    }
    kept.size = kept.data.size();
    package->entries_.push_back(std::move(kept));
  }
  return package;
}

std::optional<SkinPackage::Found> SkinPackage::Find(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (NameMatches(e.name, name)) return Found{e.index, e.size};
  }
  return std::nullopt;
}

std::vector<unsigned char> SkinPackage::Extract(std::uint32_t index) const {
  for (const Entry& e : entries_) {
    if (e.index == index) return e.data;
  }
  return {};
}

const std::vector<unsigned char>* SkinPackage::Data(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (NameMatches(e.name, name)) return &e.data;
  }
  return nullptr;
}

}  // namespace skin
