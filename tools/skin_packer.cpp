#include "tools/skin_packer.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/utf8_locale.h"

namespace {

// 2000-01-01: 7z stores times as Windows file times, and some readers dislike the epoch itself.
constexpr time_t kEntryTime = 946684800;

bool WriteEntry(archive* a, const std::string& name, bool folder, const std::string& bytes, std::string& error) {
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname_utf8(e, name.c_str());
  archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
  archive_entry_set_perm(e, folder ? 0755 : 0644);
  archive_entry_set_mtime(e, kEntryTime, 0);
  archive_entry_set_size(e, folder ? 0 : static_cast<la_int64_t>(bytes.size()));
  bool ok = archive_write_header(a, e) == ARCHIVE_OK;
  if (ok && !folder && !bytes.empty()) {
    ok = archive_write_data(a, bytes.data(), bytes.size()) == static_cast<la_ssize_t>(bytes.size());
  }
  if (!ok) error = name + ": " + archive_error_string(a);
  archive_entry_free(e);
  return ok;
}

}  // namespace

bool PackSkin(const std::string& folder, std::vector<std::string> names, const std::string& archivePath,
              std::string& error) {
  namespace fs = std::filesystem;
  if (names.empty()) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file()) names.push_back(fs::relative(it->path(), folder).generic_string());
    }
    if (ec) {
      error = folder + ": " + ec.message();
      return false;
    }
    std::sort(names.begin(), names.end());
  }

  platform::Utf8LocaleScope locale;  // keeps the entries' Chinese names
  archive* a = archive_write_new();
  archive_write_set_format_7zip(a);
  // Level 1 gives a 1 MiB dictionary, which a skin of a few hundred kilobytes never outgrows; the
  // default level's 8 MiB would only make every reader allocate more.
  bool ok = archive_write_set_format_option(a, "7zip", "compression", "lzma2") == ARCHIVE_OK &&
            archive_write_set_format_option(a, "7zip", "compression-level", "1") == ARCHIVE_OK &&
            archive_write_open_filename(a, archivePath.c_str()) == ARCHIVE_OK;
  if (!ok) error = archivePath + ": " + (archive_error_string(a) ? archive_error_string(a) : "cannot write");
  std::set<std::string> folders;
  for (const std::string& name : names) {
    if (!ok) break;
    for (std::size_t slash = name.find('/'); ok && slash != std::string::npos; slash = name.find('/', slash + 1)) {
      std::string parent = name.substr(0, slash);
      if (folders.insert(parent).second) ok = WriteEntry(a, parent, true, {}, error);
    }
    std::ifstream in(fs::path(folder) / name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      error = name + ": cannot read";
      ok = false;
    }
    if (!in.is_open()) {
      error = name + ": cannot open";
      ok = false;
    }
    if (ok) ok = WriteEntry(a, name, false, bytes, error);
  }
  if (archive_write_close(a) != ARCHIVE_OK && ok) {
    error = archivePath + ": " + archive_error_string(a);
    ok = false;
  }
  archive_write_free(a);
  if (!ok) std::filesystem::remove(archivePath);
  return ok;
}
