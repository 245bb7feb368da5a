// vozizur-mkpackage SOURCE_FOLDER OUT_FILE [options]: packs a folder into a setup program that speaks
// the installer's line protocol (see docs/PACKAGES.md, "Package builder").

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/system_info.h"
#include "tools/desktop_entry.h"
#include "tools/package_format.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: vozizur-mkpackage SOURCE_FOLDER OUT_FILE [options]\n"
    "  --exe REL             the product's executable, relative to the folder (reported as ExePath=)\n"
    "  --startup MODE        auto | user | none: how the installer starts the product (StartupStyle=)\n"
    "  --start-url URL       a page to open with the product (StartUrl=)\n"
    "  --version X.Y.Z       the product's version (InstallVersion=)\n"
    "  --message TEXT        a message the installer shows (Message=)\n"
    "  --keep-existing       the installed product asks not to be removed by a reinstall (IsOverride=false)\n"
    "  --delay MS            pause after each file, so that progress can be followed\n"
    "  --top-show MS         bring the installer to the front MS after success (TopShowDetention=)\n"
    "  --close-after MS      close the installer MS after success (FinsihCloseDetention=)\n"
    "  --fail TEXT           the setup fails after copying, with Error=TEXT (for tests)\n"
    "  --fail-without-text   the setup fails after copying with an empty Error= (for tests)\n"
    "  --uninstall-fail TEXT the installed uninstaller fails with Error=TEXT (for tests)\n"
    "  --stub PATH           the setup stub (default: vozizur-setup-stub beside this program)\n"
    "With --exe the setup puts the product on the desktop (a menu entry always, a launcher for -dsc=true,\n"
    "a favourite for -ssc=true); these say how, the defaults come from the executable's name:\n"
    "  --app-id ID           the desktop file id (ID.desktop, the icon's name); default: the file name\n"
    "  --name TEXT           the menu's name (Name); default: the file name with a capital\n"
    "  --name-zh TEXT        the name in Chinese (Name[zh_CN]); default: --name\n"
    "  --icon FILE           a PNG of one of the theme's square sizes or an SVG; once per size\n"
    "  --categories LIST     the menu categories (Categories), e.g. \"Game;ArcadeGame;\"; default: Utility;\n"
    "  --wm-class CLASS      the class of the product's windows (StartupWMClass); default: the file name\n";

int Usage(const std::string& complaint) {
  if (!complaint.empty()) std::fprintf(stderr, "vozizur-mkpackage: %s\n", complaint.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// Completes the desktop settings with the defaults from the executable and checks them; reads the icons.
// Returns what is wrong, or nothing.
std::string DesktopIdentity(std::map<std::string, std::string>& settings, const std::vector<std::string>& iconFiles,
                            std::vector<package_format::Record>& icons) {
  desktop_entry::Identity defaults = desktop_entry::DefaultIdentity(settings["exe"]);
  settings.try_emplace("app_id", defaults.appId);
  settings.try_emplace("name", defaults.name);
  settings.try_emplace("name_zh", settings["name"]);
  settings.try_emplace("categories", defaults.categories);
  settings.try_emplace("wm_class", defaults.wmClass);
  if (!settings["categories"].empty() && settings["categories"].back() != ';') settings["categories"] += ';';
  if (!desktop_entry::IsValidAppId(settings["app_id"])) {
    return "--app-id takes letters, digits, '_', '-' and '.' (elements not starting with a digit): " +
           settings["app_id"];
  }
  for (const char* key : {"name", "name_zh", "wm_class"}) {
    if (!desktop_entry::IsValidName(settings[key])) return std::string("not a usable text (UTF-8, one line): ") + key;
  }
  if (!desktop_entry::IsValidCategories(settings["categories"])) {
    return "--categories takes names of letters, digits and '-', each ended by ';': " + settings["categories"];
  }
  for (const std::string& file : iconFiles) {
    std::string bytes, why;
    if (!platform::ReadWholeFile(file, bytes)) return "cannot read the icon " + file;
    if (bytes.size() > package_format::kMaxIconBytes) return "the icon is larger than 4 MiB: " + file;
    std::string size = desktop_entry::IconSizeFolder(file, bytes, why);
    if (size.empty()) return why + ": " + file;
    package_format::Record icon;
    icon.kind = package_format::Kind::kIcon;
    icon.name = size + (size == "scalable" ? ".svg" : ".png");
    icon.bytes = std::move(bytes);
    for (const package_format::Record& other : icons) {
      if (other.name == icon.name) return "two icons of the size " + size;
    }
    icons.push_back(std::move(icon));
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  std::map<std::string, std::string> settings;
  std::string stub = platform::ParentFolder(platform::ExecutablePath()) + "/vozizur-setup-stub";
  const std::map<std::string, std::string> valued = {{"--exe", "exe"},
                                                     {"--startup", "startup"},
                                                     {"--start-url", "start_url"},
                                                     {"--version", "version"},
                                                     {"--message", "message"},
                                                     {"--delay", "delay_ms"},
                                                     {"--fail", "fail"},
                                                     {"--uninstall-fail", "uninstall_fail"},
                                                     {"--top-show", "top_show_ms"},
                                                     {"--close-after", "close_after_ms"},
                                                     {"--app-id", "app_id"},
                                                     {"--name", "name"},
                                                     {"--name-zh", "name_zh"},
                                                     {"--categories", "categories"},
                                                     {"--wm-class", "wm_class"}};
  std::vector<std::string> iconFiles;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") return Usage(""), 0;
    if (a == "--keep-existing") {
      settings["keep_existing"] = "true";
    } else if (a == "--fail-without-text") {
      settings["fail_without_text"] = "true";
    } else if (a == "--stub" && i + 1 < argc) {
      stub = argv[++i];
    } else if (a == "--icon") {
      if (i + 1 >= argc) return Usage(a + " needs a value");
      iconFiles.push_back(argv[++i]);
    } else if (auto it = valued.find(a); it != valued.end()) {
      if (i + 1 >= argc) return Usage(a + " needs a value");
      settings[it->second] = argv[++i];
    } else if (a.starts_with("--")) {
      return Usage("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return Usage("SOURCE_FOLDER and OUT_FILE are required");
  if (settings.count("startup") && settings["startup"] != "auto" && settings["startup"] != "user" &&
      settings["startup"] != "none") {
    return Usage("--startup takes auto, user or none");
  }
  for (const char* key : {"message", "fail", "uninstall_fail", "start_url", "exe", "version", "app_id", "name",
                          "name_zh", "categories", "wm_class"}) {
    if (settings.count(key) && settings[key].find_first_of("\r\n") != std::string::npos) {
      return Usage(std::string("a value may not hold a line break: ") + key);
    }
  }
  const fs::path source = positional[0];
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return Usage("not a folder: " + source.string());
  if (settings.count("exe") && !package_format::IsSafeRelativeName(settings["exe"])) {
    return Usage("--exe must be a path inside the folder");
  }

  std::vector<package_format::Record> folders;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<fs::path> all;
  for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    all.push_back(it->path());
  }
  if (ec) return Usage("cannot list " + source.string() + ": " + ec.message());
  std::sort(all.begin(), all.end());  // a folder sorts before what it holds
  for (const fs::path& p : all) {
    std::string name = fs::relative(p, source).generic_string();
    if (!package_format::IsSafeRelativeName(name)) return Usage("a name cannot be packed: " + name);
    fs::file_status st = fs::symlink_status(p);
    if (fs::is_symlink(st)) {
      std::fprintf(stderr, "vozizur-mkpackage: skipping the symbolic link %s\n", name.c_str());
    } else if (fs::is_directory(st)) {
      package_format::Record folder;
      folder.kind = package_format::Kind::kFolder;
      folder.name = name;
      folder.mode = static_cast<uint32_t>(st.permissions()) & 0777u;
      folders.push_back(folder);
    } else if (fs::is_regular_file(st)) {
      files.emplace_back(name, p.string());
    }
  }
  if (settings.count("exe") &&
      std::none_of(files.begin(), files.end(), [&](const auto& f) { return f.first == settings["exe"]; })) {
    return Usage("--exe names no file of the folder: " + settings["exe"]);
  }
  std::vector<package_format::Record> icons;
  if (settings.count("exe")) {
    std::string why = DesktopIdentity(settings, iconFiles, icons);
    if (!why.empty()) return Usage(why);
  } else if (!iconFiles.empty() || settings.count("app_id") || settings.count("name") || settings.count("name_zh") ||
             settings.count("categories") || settings.count("wm_class")) {
    return Usage("the desktop options need --exe (the program the menu entry starts)");
  }
  std::string error;
  if (!package_format::WritePackage(stub, settings, folders, files, positional[1], error, icons)) {
    std::fprintf(stderr, "vozizur-mkpackage: %s\n", error.c_str());
    return 1;
  }
  fs::permissions(positional[1], fs::perms(0755), ec);
  std::printf("%s: %zu files, %zu folders\n", positional[1].c_str(), files.size(), folders.size());
  return 0;
}
