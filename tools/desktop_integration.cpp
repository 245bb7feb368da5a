#include "tools/desktop_integration.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/piped_child.h"
#include "platform/system_info.h"

namespace desktop_integration {
namespace {

using desktop_entry::Identity;

// A desktop tool that does not answer in this time (a session bus that never replies, a daemon that
// hangs) is given up, so that the setup always ends.
constexpr int kToolTimeoutMs = 10000;

// Runs a tool (looked up in PATH) and returns its exit code, -1 when it is missing, cannot be started
// or did not end in time. Its error stream is discarded.
int RunTool(const std::vector<std::string>& arguments, std::string* output = nullptr) {
  platform::PipedChild child;
  if (!child.Start(arguments)) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolTimeoutMs);
  char buffer[4096];
  while (true) {
    long n = child.ReadOutput(buffer, sizeof(buffer), 100);
    if (n > 0) {
      if (output != nullptr) output->append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) break;
    // A program it started in the background (a bus launched on demand) may hold the stream open
    // after the tool itself has ended.
    if (child.HasEnded()) break;
    if (std::chrono::steady_clock::now() > deadline) {
      child.Signal(SIGKILL);
      child.Wait();
      return -1;
    }
  }
  return child.Wait();
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// True when a program of that name is in PATH.
bool HasProgram(const std::string& name) {
  std::stringstream path(Environment("PATH"));
  for (std::string dir; std::getline(path, dir, ':');) {
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Where root installs for every user: /usr/local/share, the local administrator's folder, whenever the
// system searches it (as every desktop session, flatpak and snap setup lists it, or when XDG_DATA_DIRS is
// unset, as sudo and pkexec leave it); otherwise the first folder searched that is not the package
// manager's /usr/share.
std::string SystemDataFolder() {
  constexpr const char* kLocal = "/usr/local/share";
  std::string variable = Environment("XDG_DATA_DIRS");
  std::vector<std::string> dirs;
  std::stringstream split(variable);
  for (std::string dir; std::getline(split, dir, ':');) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!dir.empty() && dir.front() == '/') dirs.push_back(dir);
  }
  if (dirs.empty() || std::find(dirs.begin(), dirs.end(), kLocal) != dirs.end()) return kLocal;
  for (const std::string& dir : dirs) {
    if (dir != "/usr/share" && !dir.starts_with("/usr/share/")) return dir;
  }
  return kLocal;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// FNV-1a, 64 bits: enough to tell our own file from one another installation or the user wrote.
std::string Fingerprint(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
  return text;
}

bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  bytes = all.str();
  return true;
}

// A path that fits one line of the record.
bool Recordable(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

class Maker {
 public:
  explicit Maker(std::vector<std::string>& notes) : notes_(notes) {}

  // Creates the folder and the missing ones above it, noting each one made for the uninstaller.
  bool MakeFolder(const std::string& path) {
    if (IsFolder(path)) return true;
    if (path == "/" || !MakeFolder(ParentOf(path))) return false;
    if (::mkdir(path.c_str(), 0755) != 0 && !IsFolder(path)) return false;
    record_ += "dir " + path + "\n";
    return true;
  }

  // Writes the file whole (a new file renamed over the old one) and records it with its fingerprint.
  bool Write(const std::string& kind, const std::string& path, const std::string& bytes, mode_t mode,
             bool makeFolders) {
    if (!Recordable(path)) return Note("left out (the path cannot be recorded): " + path);
    if (makeFolders ? !MakeFolder(ParentOf(path)) : !IsFolder(ParentOf(path))) {
      return Note("left out (no folder for it): " + path);
    }
    std::string temporary = path + ".vozizur-new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Note("left out (cannot write): " + path);
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0)
        ok = false;
      else
        done += static_cast<size_t>(n);
    }
    ok = ::fchmod(fd, mode) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return Note("left out (cannot write): " + path);
    }
    record_ += kind + " " + Fingerprint(bytes) + " " + path + "\n";
    return Note("made " + path), true;
  }

  bool Note(const std::string& line) {
    notes_.push_back(line);
    return false;
  }
  void Add(const std::string& line) { record_ += line + "\n"; }
  const std::string& record() const { return record_; }

 private:
  std::vector<std::string>& notes_;
  std::string record_;
};

// The desktop database maps MIME types to entries; ours declares none, so it is only brought up to
// date where one is kept already (a new one would hold nothing of ours and outlive the product).
void RefreshMenu(const std::string& applications, std::vector<std::string>& notes) {
  if (!Exists(applications + "/mimeinfo.cache")) return;
  if (RunTool({"update-desktop-database", "-q", applications}) != 0) {
    notes.push_back("the desktop database was not refreshed (update-desktop-database missing or failed)");
  }
}

// Themes are looked up anew when their folder changes; a cache that is kept there is rebuilt, and none
// is made where there was none.
void RefreshIcons(const std::string& theme, std::vector<std::string>& notes) {
  if (!IsFolder(theme)) return;
  ::utime(theme.c_str(), nullptr);
  if (!Exists(theme + "/icon-theme.cache")) return;
  if (RunTool({"gtk-update-icon-cache", "-q", "-f", "-t", theme}) != 0) {
    notes.push_back("the icon cache was not refreshed (gtk-update-icon-cache missing or failed)");
  }
}

std::string DesktopFolder() {
  std::string home = platform::HomeFolder();
  std::string userDirs;
  std::string folder = home + "/Desktop";
  if (ReadWhole(platform::ConfigHome() + "/user-dirs.dirs", userDirs)) {
    if (auto named = desktop_entry::DesktopFolderFromUserDirs(userDirs, home)) folder = *named;
  }
  return !folder.empty() && IsFolder(folder) ? folder : std::string();
}

constexpr const char* kFavouritesSchema = "org.gnome.shell";
constexpr const char* kFavouritesKey = "favorite-apps";

std::optional<std::vector<std::string>> ReadFavourites() {
  std::string text;
  if (RunTool({"gsettings", "get", kFavouritesSchema, kFavouritesKey}, &text) != 0) return std::nullopt;
  return desktop_entry::ParseStringArray(text);
}

bool Holds(const std::vector<std::string>& literals, const std::string& desktopId) {
  for (const std::string& l : literals) {
    if (desktop_entry::LiteralValue(l) == desktopId) return true;
  }
  return false;
}

void PinFavourite(const std::string& desktopId, Maker& maker) {
  std::string writable;
  if (RunTool({"gsettings", "writable", kFavouritesSchema, kFavouritesKey}, &writable) != 0 ||
      Trimmed(writable) != "true") {
    maker.Note("no favourite: GNOME Shell's favourites are not available here");
    return;
  }
  auto favourites = ReadFavourites();
  if (!favourites) {
    maker.Note("no favourite: the favourites could not be read");
    return;
  }
  if (!Holds(*favourites, desktopId)) {
    favourites->push_back(desktop_entry::StringLiteral(desktopId));
    RunTool({"gsettings", "set", kFavouritesSchema, kFavouritesKey, desktop_entry::FormatStringArray(*favourites)});
    // A settings backend without its service may drop a write without an error: look again.
    auto now = ReadFavourites();
    if (!now || !Holds(*now, desktopId)) {
      maker.Note("no favourite: the favourites could not be written");
      return;
    }
  }
  maker.Add("favorite " + desktopId);
  maker.Note("pinned " + desktopId + " to GNOME Shell's favourites");
}

void UnpinFavourite(const std::string& desktopId, std::vector<std::string>& notes) {
  auto favourites = ReadFavourites();
  if (!favourites) return;
  std::vector<std::string> kept;
  for (const std::string& l : *favourites) {
    if (desktop_entry::LiteralValue(l) != desktopId) kept.push_back(l);
  }
  if (kept.size() == favourites->size()) return;
  if (RunTool({"gsettings", "set", kFavouritesSchema, kFavouritesKey, desktop_entry::FormatStringArray(kept)}) != 0) {
    notes.push_back("the favourite " + desktopId + " could not be removed");
  }
}

}  // namespace

std::string Install(const Request& request, std::vector<std::string>& notes) {
  Maker maker(notes);
  const Identity& id = request.identity;
  const std::string base = ::geteuid() == 0 ? SystemDataFolder() : platform::DataHome();
  const std::string applications = base + "/applications", theme = base + "/icons/hicolor";

  std::string iconName = "application-x-executable";  // the generic one of every icon theme
  for (const Icon& icon : request.icons) {
    std::string extension = icon.sizeFolder == "scalable" ? ".svg" : ".png";
    if (maker.Write("file", theme + "/" + icon.sizeFolder + "/apps/" + id.appId + extension, icon.bytes, 0644, true)) {
      iconName = id.appId;
    }
  }
  // What root installed for every user only root can take away: from a user's menu the uninstaller is
  // started through pkexec, which asks for the administrator's password.
  const std::string asAdministrator = ::geteuid() == 0 && HasProgram("pkexec") ? "pkexec" : "";
  const std::string entry =
      desktop_entry::EntryText(id, request.folder, request.program, request.uninstaller, iconName, asAdministrator);
  maker.Write("entry", applications + "/" + id.appId + ".desktop", entry, 0644, true);
  RefreshMenu(applications, notes);
  if (!request.icons.empty()) RefreshIcons(theme, notes);

  if (request.desktopLauncher) {
    std::string desktop = DesktopFolder();
    if (desktop.empty()) {
      maker.Note("no launcher: the user has no desktop folder");
    } else {
      // A launcher must be executable, and GNOME's desktop starts it on a double click only once it is
      // marked trusted.
      std::string launcher = desktop + "/" + id.appId + ".desktop";
      if (maker.Write("file", launcher, entry, 0755, false) &&
          RunTool({"gio", "set", launcher, "metadata::trusted", "true"}) != 0) {
        maker.Note("the launcher is not marked trusted (gio cannot set metadata here)");
      }
    }
  }
  if (request.favourite) PinFavourite(id.appId + ".desktop", maker);
  return maker.record();
}

void Uninstall(const std::string& record, std::vector<std::string>& notes) {
  struct Item {
    std::string fingerprint, path;
  };
  std::optional<Item> entry;
  std::vector<Item> files;
  std::vector<std::string> folders;
  std::string favourite;
  std::stringstream lines(record);
  for (std::string line; std::getline(lines, line);) {
    size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string kind = line.substr(0, space), rest = line.substr(space + 1);
    if (kind == "dir" && Recordable(rest)) {
      folders.push_back(rest);
    } else if (kind == "favorite" && desktop_entry::IsValidAppId(rest.substr(0, rest.size() - 8)) &&
               rest.ends_with(".desktop")) {
      favourite = rest;
    } else if ((kind == "entry" || kind == "file") && rest.size() > 17 && rest[16] == ' ' &&
               Recordable(rest.substr(17))) {
      Item item{rest.substr(0, 16), rest.substr(17)};
      // Only what a setup makes: desktop entries and icons.
      if (!item.path.ends_with(".desktop") && !item.path.ends_with(".png") && !item.path.ends_with(".svg")) continue;
      if (kind == "entry")
        entry = item;
      else
        files.push_back(item);
    }
  }
  auto remove = [&](const Item& item) {
    std::string bytes;
    if (!ReadWhole(item.path, bytes)) return true;  // already gone
    if (Fingerprint(bytes) != item.fingerprint) {
      notes.push_back("kept (changed since the installation): " + item.path);
      return false;
    }
    if (::unlink(item.path.c_str()) != 0 && errno != ENOENT) {
      notes.push_back("cannot remove " + item.path);
      return false;
    }
    notes.push_back("removed " + item.path);
    return true;
  };
  // When another installation of the same product has written its own entry since, the id's icons and
  // favourite are that installation's now.
  bool ours = !entry || remove(*entry);
  std::vector<std::string> themes, menus;
  if (entry) menus.push_back(ParentOf(entry->path));
  for (const Item& item : files) {
    bool icon = item.path.find("/icons/hicolor/") != std::string::npos && !item.path.ends_with(".desktop");
    if (icon && !ours) continue;
    remove(item);
    if (icon) themes.push_back(item.path.substr(0, item.path.find("/icons/hicolor/") + 14));
  }
  if (ours && !favourite.empty()) UnpinFavourite(favourite, notes);
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir(it->c_str());
  for (const std::string& menu : menus) RefreshMenu(menu, notes);
  if (!themes.empty()) RefreshIcons(themes.front(), notes);
}

}  // namespace desktop_integration
