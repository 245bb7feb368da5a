// The setup program of a package on a desktop, checked with the desktop's own tools: desktop-file-validate
// for every entry, gio to start what an entry names, gsettings (key file backend, GNOME Shell's schema)
// for the favourites. Every run has its home, settings and data folders in the test's own folder.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/command_line.h"
#include "platform/file_system.h"
#include "platform/piped_child.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Result = ProgramResult;

bool HasTool(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    if (::access((dir + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Waits (bounded) for a file that a program started in the background writes.
bool AppearsSoon(const std::string& path) {
  for (int i = 0; i < 500 && !platform::PathExists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return platform::PathExists(path);
}

// Enough of a PNG for the theme: the signature and the header chunk with the size.
std::string PngHeader(unsigned width, unsigned height) {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (unsigned v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
  png += std::string("\x08\x06\0\0\0", 5) + "CRC!";
  return png;
}

// Everything under `root` (folders with a trailing '/'), but not what `skip` names.
std::set<std::string> Tree(const std::string& root, const std::set<std::string>& skip = {}) {
  std::set<std::string> all;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string name = fs::relative(it->path(), root).generic_string();
    if (skip.count(name)) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    all.insert(name + (it->is_directory() ? "/" : ""));
  }
  return all;
}

// One user's desktop in a folder of the test: home (with a Desktop folder), settings, data, and a
// system data folder for installations by root. GNOME Shell's favourites live in a key file there.
class Desktop {
 public:
  Desktop()
      : home_{"HOME", dir_ / "home"},
        config_{"XDG_CONFIG_HOME", dir_ / "home/.config"},
        data_{"XDG_DATA_HOME", dir_ / "home/.local/share"},
        dataDirs_{"XDG_DATA_DIRS", dir_ / "system:/usr/share"},
        cache_{"XDG_CACHE_HOME", dir_ / "home/.cache"},
        state_{"XDG_STATE_HOME", dir_ / "home/.local/state"},
        runtime_{"XDG_RUNTIME_DIR", dir_ / "runtime"},
        backend_{"GSETTINGS_BACKEND", "keyfile"},
        // No session bus unless a test starts its own, and none launched on demand for a display.
        bus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_ / "no-bus"},
        display_{"DISPLAY", ""},
        wayland_{"WAYLAND_DISPLAY", ""},
        // pkexec, which an installation by root names for its uninstall action, is a stand-in that runs
        // the command as it is given (the real one would ask for a password).
        path_{"PATH", dir_ / "tools:" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")} {
    fs::create_directories(dir_ / "tools");
    WriteFile(dir_ / "tools/pkexec", "#!/bin/sh\nexec \"$@\"\n");
    fs::permissions(dir_ / "tools/pkexec", fs::perms(0755));
    fs::create_directories(dir_ / "home/Desktop");
    fs::create_directories(dir_ / "runtime");
    ::chmod((dir_ / "runtime").c_str(), 0700);
  }

  const TempDir& dir() const { return dir_; }
  // Where the menu entry and the icons go: the system's folder for root, the user's otherwise.
  std::string base() const { return ::geteuid() == 0 ? dir_ / "system" : dir_ / "home/.local/share"; }
  std::string entry(const std::string& id = "vozizur") const { return base() + "/applications/" + id + ".desktop"; }
  std::string icon(const std::string& size, const std::string& id = "vozizur") const {
    return base() + "/icons/hicolor/" + size + "/apps/" + id + (size == "scalable" ? ".svg" : ".png");
  }
  std::string launcher(const std::string& id = "vozizur") const { return dir_ / ("home/Desktop/" + id + ".desktop"); }

  std::string Favourites() const { return RunProgram({"gsettings", "get", "org.gnome.shell", "favorite-apps"}).output; }
  void SetFavourites(const std::string& list) const {
    ASSERT_EQ(RunProgram({"gsettings", "set", "org.gnome.shell", "favorite-apps", list}).exitCode, 0) << list;
  }

  // A package of a product whose program records how it was started; `extra` are builder options.
  std::string Package(const std::string& name, const std::vector<std::string>& extra = {}) const {
    std::string product = dir_ / ("product-" + name);
    fs::create_directories(product + "/bin");
    WriteFile(product + "/bin/" + name,
              "#!/bin/sh\nd=\"$(dirname \"$0\")/..\"\nprintf '%s\\n%s\\n' \"$0\" \"$(pwd)\" > \"$d/launching\" && "
              "mv \"$d/launching\" \"$d/launched\"\n");
    fs::permissions(product + "/bin/" + name, fs::perms(0755));
    WriteFile(dir_ / "icon-48.png", PngHeader(48, 48));
    WriteFile(dir_ / "icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"/>");
    std::string package = dir_ / ("setup-" + name + ".exe");
    std::vector<std::string> make = {
        MKPACKAGE, product,          package, "--exe", "bin/" + name, "--icon", dir_ / "icon-48.png",
        "--icon",  dir_ / "icon.svg"};
    make.insert(make.end(), extra.begin(), extra.end());
    Result made = RunProgram(make);
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return package;
  }

  // The setup as the installer starts it, with the two choices.
  static Result Install(const std::string& package, const std::string& folder, bool dsc, bool ssc) {
    return RunProgram({package, "/S", "-console=show", "-version=1.0.0", "-adminact=false", "-authorizationact=true",
                       std::string("-dsc=") + (dsc ? "true" : "false"), std::string("-ssc=") + (ssc ? "true" : "false"),
                       "-instdir=" + folder, "/D=" + folder});
  }
  // The uninstaller as the installer starts it: the folder unquoted after "_?=".
  static Result Uninstall(const std::string& folder) {
    std::vector<std::string> args =
        platform::SplitCommandLine(platform::QuoteArgument(folder + "/uninst.ep") +
                                   " /S -adminact=false -authorizationact=true -console=show _?=" + folder);
    return RunProgram(args);
  }

 private:
  TempDir dir_;
  ScopedEnv home_, config_, data_, dataDirs_, cache_, state_, runtime_, backend_, bus_, display_, wayland_, path_;
};

bool Succeeded(const Result& r) { return r.exitCode == 0 && r.output.ends_with("State=Success\n"); }

// desktop-file-validate's verdict: empty when it has nothing to say.
std::string Complaints(const std::string& entry) {
  Result r = RunProgram({"desktop-file-validate", entry});
  return r.exitCode == 0 && r.output.empty() ? "" : "exit " + std::to_string(r.exitCode) + ": " + r.output;
}

// The Exec line of the entry's uninstall action, as a desktop entry of its own that gio can start.
std::string ActionAsEntry(const std::string& entry, const std::string& out) {
  std::string text = ReadFile(entry);
  size_t action = text.find("[Desktop Action uninstall]");
  size_t exec = text.find("\nExec=", action);
  std::string line = text.substr(exec + 1, text.find('\n', exec + 1) - exec - 1);
  return WriteFile(out, "[Desktop Entry]\nType=Application\nName=Uninstall\n" + line + "\n");
}

// The home folder without the menu entries and icons of an installation by the user.
std::set<std::string> HomeBesidesTheMenu(const Desktop& desktop) {
  std::set<std::string> tree = Tree(desktop.dir() / "home", {".local/share/applications", ".local/share/icons"});
  tree.erase(".local/");
  tree.erase(".local/share/");
  return tree;
}

class DesktopIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"desktop-file-validate", "gsettings", "gio"}) {
      ASSERT_TRUE(HasTool(tool)) << tool << " is missing: scripts/deps installs it";
    }
    ASSERT_EQ(RunProgram({"gsettings", "list-keys", "org.gnome.shell"}).exitCode, 0)
        << "GNOME Shell's settings schema is missing: scripts/deps installs gnome-shell-common";
  }
};

}  // namespace

// The menu entry and the launcher name the folder in two levels of quoting (the entry's string escapes
// around the command's quotes); the validator and GLib's launcher read back exactly the folder.
TEST_F(DesktopIntegration, EntriesForAwkwardFoldersPassTheValidatorAndStartTheProductAndItsUninstaller) {
  for (const std::string name : {"My Apps", "Bob's Apps", "say \"hi\" there", "100% 软件", "中文 文件夹",
                                 "back\\slash $HOME `id` ~;&|*?#()<>="}) {
    SCOPED_TRACE(name);
    Desktop desktop;
    std::string folder = desktop.dir() / name;
    Result setup = Desktop::Install(desktop.Package("vozizur"), folder, true, false);
    ASSERT_TRUE(Succeeded(setup)) << setup.output;
    for (const std::string& entry : {desktop.entry(), desktop.launcher()}) {
      EXPECT_EQ(Complaints(entry), "") << entry << "\n" << ReadFile(entry);
    }
    EXPECT_NE(ReadFile(desktop.entry()).find("\nIcon=vozizur\n"), std::string::npos);
    EXPECT_EQ(ReadFile(desktop.launcher()), ReadFile(desktop.entry()));

    ASSERT_EQ(RunProgram({"gio", "launch", desktop.entry()}).exitCode, 0) << ReadFile(desktop.entry());
    ASSERT_TRUE(AppearsSoon(folder + "/launched")) << ReadFile(desktop.entry());
    EXPECT_EQ(ReadFile(folder + "/launched"), folder + "/bin/vozizur\n" + folder + "\n");

    std::string action = ActionAsEntry(desktop.entry(), desktop.dir() / "action.desktop");
    ASSERT_EQ(RunProgram({"gio", "launch", action}).exitCode, 0) << ReadFile(action);
    // The uninstaller's last step removes itself.
    for (int i = 0; i < 500 && platform::PathExists(folder + "/uninst.ep"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(platform::PathExists(desktop.entry())) << ReadFile(action);
    EXPECT_FALSE(platform::PathExists(desktop.launcher()));
    EXPECT_FALSE(platform::PathExists(folder + "/bin/vozizur"));
    EXPECT_EQ(ReadFile(folder + "/launched").empty(), false);  // the user's (here: the product's) file stays
  }
}

TEST_F(DesktopIntegration, TheTwoChoicesDecideOnTheLauncherAndTheFavourite) {
  struct Case {
    bool dsc, ssc;
  };
  for (Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(std::string("-dsc=") + (c.dsc ? "true" : "false") + " -ssc=" + (c.ssc ? "true" : "false"));
    Desktop desktop;
    desktop.SetFavourites("['org.gnome.Nautilus.desktop', 'firefox-esr.desktop']");
    std::set<std::string> before = HomeBesidesTheMenu(desktop);
    Result setup = Desktop::Install(desktop.Package("vozizur"), desktop.dir() / "Vozizur", c.dsc, c.ssc);
    ASSERT_TRUE(Succeeded(setup)) << setup.output;

    std::string entry = ReadFile(desktop.entry());
    EXPECT_EQ(Complaints(desktop.entry()), "");
    for (const std::string line : {"Name=Vozizur", "Name[zh_CN]=Vozizur", "Categories=Utility;",
                                   "StartupWMClass=vozizur", "Actions=uninstall;", "Icon=vozizur"}) {
      EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << entry;
    }
    EXPECT_TRUE(platform::PathExists(desktop.icon("48x48")));
    EXPECT_TRUE(platform::PathExists(desktop.icon("scalable")));

    EXPECT_EQ(platform::PathExists(desktop.launcher()), c.dsc);
    if (c.dsc) {
      EXPECT_EQ(fs::status(desktop.launcher()).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    }
    EXPECT_EQ(desktop.Favourites(), c.ssc ? "['org.gnome.Nautilus.desktop', 'firefox-esr.desktop', 'vozizur.desktop']\n"
                                          : "['org.gnome.Nautilus.desktop', 'firefox-esr.desktop']\n");
    if (!c.dsc && !c.ssc) {
      // Only the menu entry with its icons: nothing else in the home folder.
      EXPECT_EQ(HomeBesidesTheMenu(desktop), before);
    }
  }
}

// The uninstaller takes away its own entries, icons and favourite, also when the user deleted some of
// them already, and leaves another product's and the user's other favourites as they were.
TEST_F(DesktopIntegration, AnUninstallLeavesNothingOfItsOwnAndEverythingElse) {
  Desktop desktop;
  // Favourites whose texts need quoting in the settings' notation.
  const std::string others = "['it\\'s.desktop', 'a\"b.desktop', 'x, y].desktop']";
  desktop.SetFavourites(others);
  fs::create_directories(desktop.dir() / "My Apps");
  ASSERT_EQ(desktop.Favourites(), "[\"it's.desktop\", 'a\"b.desktop', 'x, y].desktop']\n");
  std::set<std::string> before = Tree(desktop.dir().path(), {"home/.config/glib-2.0/settings/keyfile"});

  std::string mine = desktop.dir() / "My Apps/Vozizur", other = desktop.dir() / "My Apps/Other";
  ASSERT_TRUE(Succeeded(Desktop::Install(desktop.Package("vozizur"), mine, true, true)));
  std::string otherPackage =
      desktop.Package("other", {"--app-id", "com.example.Other", "--name", "Other Game", "--name-zh", "别的游戏",
                                "--categories", "Game;ArcadeGame", "--wm-class", "OtherWindow"});
  ASSERT_TRUE(Succeeded(Desktop::Install(otherPackage, other, true, true)));
  std::string otherEntry = ReadFile(desktop.entry("com.example.Other"));
  for (const std::string line : {"Name=Other Game", "Name[zh_CN]=别的游戏", "Categories=Game;ArcadeGame;",
                                 "StartupWMClass=OtherWindow", "Icon=com.example.Other"}) {
    EXPECT_NE(otherEntry.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << otherEntry;
  }
  EXPECT_EQ(Complaints(desktop.entry("com.example.Other")), "");
  EXPECT_EQ(desktop.Favourites(),
            "[\"it's.desktop\", 'a\"b.desktop', 'x, y].desktop', 'vozizur.desktop', 'com.example.Other.desktop']\n");

  // The user has removed the launcher and an icon already.
  fs::remove(desktop.launcher());
  fs::remove(desktop.icon("48x48"));
  Result removed = Desktop::Uninstall(mine);
  EXPECT_TRUE(Succeeded(removed)) << removed.output;
  for (const std::string& gone : {desktop.entry(), desktop.icon("scalable"), mine}) {
    EXPECT_FALSE(platform::PathExists(gone)) << gone;
  }
  EXPECT_EQ(desktop.Favourites(), "[\"it's.desktop\", 'a\"b.desktop', 'x, y].desktop', 'com.example.Other.desktop']\n");
  EXPECT_EQ(ReadFile(desktop.entry("com.example.Other")), otherEntry);
  EXPECT_EQ(ReadFile(desktop.launcher("com.example.Other")), otherEntry);
  EXPECT_TRUE(platform::PathExists(desktop.icon("48x48", "com.example.Other")));

  EXPECT_TRUE(Succeeded(Desktop::Uninstall(other)));
  EXPECT_EQ(desktop.Favourites(), "[\"it's.desktop\", 'a\"b.desktop', 'x, y].desktop']\n");
  // No file is left. (A folder the first installation made for its icons stays when the other
  // product's icons were still in it; the folders of a product alone go, see the last test.)
  std::set<std::string> after = Tree(desktop.dir().path(), {"home/.config/glib-2.0/settings/keyfile"});
  for (const std::string& left : after) {
    if (left.starts_with("product-") || left.starts_with("setup-") || left.starts_with("icon")) continue;
    EXPECT_TRUE(before.count(left) || left.ends_with("/")) << "left behind: " << left;
  }
}

// A second installation of the same product (another folder) writes the same entry names; removing the
// first one must not take the second one's entry, icons or favourite.
TEST_F(DesktopIntegration, RemovingOneOfTwoInstallationsOfAProductKeepsTheOthersEntries) {
  Desktop desktop;
  std::string package = desktop.Package("vozizur");
  std::string first = desktop.dir() / "first", second = desktop.dir() / "second";
  ASSERT_TRUE(Succeeded(Desktop::Install(package, first, true, true)));
  ASSERT_TRUE(Succeeded(Desktop::Install(package, second, true, true)));
  std::string entry = ReadFile(desktop.entry());
  ASSERT_NE(entry.find(second + "/bin/vozizur"), std::string::npos) << entry;

  EXPECT_TRUE(Succeeded(Desktop::Uninstall(first)));
  EXPECT_EQ(ReadFile(desktop.entry()), entry);
  EXPECT_EQ(ReadFile(desktop.launcher()), entry);
  EXPECT_TRUE(platform::PathExists(desktop.icon("48x48")));
  EXPECT_EQ(desktop.Favourites().find("vozizur.desktop") != std::string::npos, true) << desktop.Favourites();

  EXPECT_TRUE(Succeeded(Desktop::Uninstall(second)));
  EXPECT_FALSE(platform::PathExists(desktop.entry()));
  EXPECT_FALSE(platform::PathExists(desktop.launcher()));
  EXPECT_FALSE(platform::PathExists(desktop.icon("48x48")));
  EXPECT_EQ(desktop.Favourites().find("vozizur.desktop"), std::string::npos) << desktop.Favourites();
}

// The launcher goes to the desktop folder that user-dirs.dirs names, ~/Desktop without that file, and
// nowhere when the folder does not exist (none is made) or is switched off.
TEST_F(DesktopIntegration, TheLauncherGoesToTheUsersDesktopFolderOrNowhere) {
  struct Case {
    const char* userDirs;  // nullptr: no user-dirs.dirs
    const char* folder;    // the folder to make, relative to the home folder, or ""
    const char* expected;  // the launcher, relative to the home folder, or "" for none
  };
  const Case cases[] = {
      {nullptr, "Desktop", "Desktop/vozizur.desktop"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n", "桌面", "桌面/vozizur.desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n", "My \"Desk\"", "My \"Desk\"/vozizur.desktop"},
      {"XDG_DESKTOP_DIR=\"@HOME@/elsewhere\"\n", "elsewhere", "elsewhere/vozizur.desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "", ""},  // named but not there (Desktop is)
      {"XDG_DESKTOP_DIR=\"$HOME/\"\n", "", ""},              // switched off
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userDirs ? c.userDirs : "(no user-dirs.dirs)");
    Desktop desktop;
    std::string home = desktop.dir() / "home";
    bool keepsDesktop = c.userDirs != nullptr && std::string(c.folder).empty();
    if (!keepsDesktop) fs::remove(home + "/Desktop");
    if (*c.folder) fs::create_directories(home + "/" + c.folder);
    if (c.userDirs) {
      fs::create_directories(home + "/.config");
      std::string text = c.userDirs;
      if (size_t at = text.find("@HOME@"); at != std::string::npos) text.replace(at, 6, home);
      WriteFile(home + "/.config/user-dirs.dirs", text);
    }
    std::set<std::string> before = Tree(home);
    Result setup = Desktop::Install(desktop.Package("vozizur"), desktop.dir() / "Vozizur", true, false);
    ASSERT_TRUE(Succeeded(setup)) << setup.output;
    std::set<std::string> launchers;
    for (const std::string& name : Tree(home)) {
      if (!before.count(name) && name.ends_with(".desktop") && !name.starts_with(".local/")) launchers.insert(name);
    }
    EXPECT_EQ(launchers, *c.expected ? std::set<std::string>{c.expected} : std::set<std::string>{});
    if (*c.expected) {
      EXPECT_EQ(Complaints(home + "/" + c.expected), "");
    }
  }
}

// Without any of the desktop's tools the installation still succeeds with its menu entry and launcher;
// where a desktop database or an icon cache is kept, the tools bring it up to date both ways.
TEST_F(DesktopIntegration, TheDesktopsToolsAreUsedWhereTheyExistAndNeverNeeded) {
  {
    Desktop desktop;
    std::string package = desktop.Package("vozizur");
    std::string folder = desktop.dir() / "Vozizur";
    ScopedEnv noTools("PATH", desktop.dir() / "no-tools");
    Result setup = Desktop::Install(package, folder, true, true);
    EXPECT_TRUE(Succeeded(setup)) << setup.output;
    EXPECT_TRUE(platform::PathExists(desktop.entry()));
    EXPECT_TRUE(platform::PathExists(desktop.launcher()));
    EXPECT_FALSE(platform::PathExists(desktop.dir() / "home/.config/glib-2.0/settings/keyfile"));
    EXPECT_TRUE(Succeeded(Desktop::Uninstall(folder)));
    EXPECT_FALSE(platform::PathExists(desktop.entry()));
    EXPECT_FALSE(platform::PathExists(desktop.launcher()));
  }
  if (!HasTool("update-desktop-database") || !HasTool("gtk-update-icon-cache")) {
    GTEST_SKIP() << "update-desktop-database or gtk-update-icon-cache is missing: scripts/deps installs them";
  }
  Desktop desktop;
  std::string applications = desktop.base() + "/applications", theme = desktop.base() + "/icons/hicolor";
  fs::create_directories(applications);
  fs::create_directories(theme + "/16x16/apps");
  WriteFile(theme + "/16x16/apps/someone-else.png", PngHeader(16, 16));
  // A database that still names an entry that is gone, and a cache without the product's icon.
  WriteFile(applications + "/mimeinfo.cache", "[MIME Cache]\nx-test/stale=gone.desktop;\n");
  ASSERT_EQ(RunProgram({"gtk-update-icon-cache", "-q", "-f", "-t", theme}).exitCode, 0);
  auto cacheNames = [&](const std::string& name) {
    return ReadFile(theme + "/icon-theme.cache").find(name) != std::string::npos;
  };
  ASSERT_TRUE(cacheNames("someone-else"));
  ASSERT_FALSE(cacheNames("vozizur"));

  std::string folder = desktop.dir() / "Vozizur";
  ASSERT_TRUE(Succeeded(Desktop::Install(desktop.Package("vozizur"), folder, false, false)));
  EXPECT_EQ(ReadFile(applications + "/mimeinfo.cache").find("stale"), std::string::npos);
  EXPECT_TRUE(cacheNames("vozizur"));
  ASSERT_TRUE(Succeeded(Desktop::Uninstall(folder)));
  EXPECT_FALSE(cacheNames("vozizur"));
  EXPECT_TRUE(cacheNames("someone-else"));
  EXPECT_TRUE(platform::PathExists(applications + "/mimeinfo.cache"));
}

// GNOME's desktop starts a launcher on a double click once it is marked trusted. The mark is GVfs
// metadata: it needs gvfsd-metadata on a session bus, here a bus of the test's own.
TEST_F(DesktopIntegration, TheLauncherIsMarkedTrustedWhereGioCanSetMetadata) {
  Desktop desktop;
  platform::PipedChild bus;
  ASSERT_TRUE(bus.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}));
  std::string address;
  char c;
  while (bus.ReadOutput(&c, 1, 10000) == 1 && c != '\n') address.push_back(c);
  struct EndBus {
    platform::PipedChild& child;
    ~EndBus() {
      child.Signal(SIGTERM);
      child.Wait();
    }
  } endBus{bus};
  ASSERT_FALSE(address.empty()) << "dbus-daemon gave no address";
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", address);
  std::string probe = WriteFile(desktop.dir() / "probe", "");
  RunProgram({"gio", "set", probe, "metadata::trusted", "true"});
  if (RunProgram({"gio", "info", "-a", "metadata::trusted", probe}).output.find("metadata::trusted: true") ==
      std::string::npos) {
    GTEST_SKIP() << "gio cannot set metadata here (it needs GVfs: gvfsd and gvfsd-metadata on the session bus): the "
                    "trusted mark is "
                    "not checked";
  }
  ASSERT_TRUE(Succeeded(Desktop::Install(desktop.Package("vozizur"), desktop.dir() / "Vozizur", true, false)));
  EXPECT_NE(
      RunProgram({"gio", "info", "-a", "metadata::trusted", desktop.launcher()}).output.find("metadata::trusted: true"),
      std::string::npos);
}

// A user's installation puts its entries into that user's data folder, root's into the system's (the
// other tests check whichever of the two the test runs as; as root this one runs the setup as nobody).
TEST_F(DesktopIntegration, AUsersInstallationGoesToTheUsersDataFolder) {
  Desktop desktop;
  std::string package = desktop.Package("vozizur");
  std::vector<std::string> asUser;
  if (::geteuid() == 0) {
    asUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    ASSERT_EQ(RunProgram({"chown", "-R", "65534:65534", desktop.dir().path()}).exitCode, 0);
  }
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), asUser.begin(), asUser.end());
    return RunProgram(args);
  };
  std::string folder = desktop.dir() / "Vozizur";
  Result setup = run({package, "/S", "-dsc=true", "-ssc=true", "-instdir=" + folder});
  ASSERT_TRUE(Succeeded(setup)) << setup.output;
  std::string data = desktop.dir() / "home/.local/share";
  EXPECT_EQ(Complaints(data + "/applications/vozizur.desktop"), "");
  EXPECT_TRUE(platform::PathExists(data + "/icons/hicolor/48x48/apps/vozizur.png"));
  EXPECT_FALSE(platform::PathExists(desktop.dir() / "system"));
  EXPECT_NE(desktop.Favourites().find("'vozizur.desktop'"), std::string::npos);
  EXPECT_TRUE(Succeeded(run({folder + "/uninst.ep", "/S", "_?=" + folder})));
  EXPECT_FALSE(platform::PathExists(data + "/applications"));
  EXPECT_FALSE(platform::PathExists(data + "/icons"));
  EXPECT_EQ(desktop.Favourites().find("'vozizur.desktop'"), std::string::npos);
}

// A menu entry is UTF-8 text of single lines: a folder it cannot name is refused before anything is
// copied, with an error line the installer shows.
TEST_F(DesktopIntegration, AFolderThatAnEntryCannotNameIsRefused) {
  Desktop desktop;
  std::string package = desktop.Package("vozizur");
  for (const std::string& name :
       {std::string("two\nlines"), std::string("tab\there"), std::string("caf\xe9 latin-1")}) {
    std::string folder = desktop.dir() / name;
    Result setup = Desktop::Install(package, folder, true, true);
    EXPECT_EQ(setup.exitCode, 1);
    EXPECT_NE(setup.output.find("Error=安装目录无效"), std::string::npos) << setup.output;
    EXPECT_FALSE(platform::PathExists(folder));
    EXPECT_FALSE(platform::PathExists(desktop.entry()));
  }
}

// A tool that never answers (a settings service that hangs) is given up: the setup ends, successfully,
// without the favourite.
TEST_F(DesktopIntegration, AToolThatNeverAnswersIsGivenUp) {
  Desktop desktop;
  std::string package = desktop.Package("vozizur");
  WriteFile(desktop.dir() / "tools/gsettings", "#!/bin/sh\nexec sleep 3600\n");
  fs::permissions(desktop.dir() / "tools/gsettings", fs::perms(0755));
  std::string folder = desktop.dir() / "Vozizur";
  Result setup = Desktop::Install(package, folder, false, true);
  EXPECT_TRUE(Succeeded(setup)) << setup.output;
  EXPECT_TRUE(platform::PathExists(desktop.entry()));
  EXPECT_FALSE(platform::PathExists(desktop.dir() / "home/.config/glib-2.0/settings/keyfile"));
}

// From a user's menu, what root installed for everyone is removed through pkexec (the fixture's
// stand-in): the action names it in front of the uninstaller, and the validator and GLib's launcher
// read the whole command back.
TEST_F(DesktopIntegration, AnInstallationByRootIsUninstalledThroughPkexec) {
  if (::geteuid() != 0) GTEST_SKIP() << "only an installation by root goes through pkexec";
  Desktop desktop;
  std::string package = desktop.Package("vozizur");
  std::string folder = desktop.dir() / "100% 软件";
  ASSERT_TRUE(Succeeded(Desktop::Install(package, folder, false, false)));
  EXPECT_EQ(Complaints(desktop.entry()), "");
  std::string action = ActionAsEntry(desktop.entry(), desktop.dir() / "action.desktop");
  EXPECT_NE(ReadFile(action).find("\nExec=\"pkexec\" env \""), std::string::npos) << ReadFile(action);
  ASSERT_EQ(RunProgram({"gio", "launch", action}).exitCode, 0) << ReadFile(action);
  for (int i = 0; i < 500 && platform::PathExists(folder + "/uninst.ep"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(platform::PathExists(desktop.entry()));
  EXPECT_FALSE(platform::PathExists(folder));
}
