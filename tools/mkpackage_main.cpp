// vozizur-mkpackage SOURCE_FOLDER OUT_FILE [options]: packs a folder into a setup program that speaks
// the installer's line protocol (see the README, "Package builder").

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/system_info.h"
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
    "  --stub PATH           the setup stub (default: vozizur-setup-stub beside this program)\n";

int Usage(const std::string& complaint) {
  if (!complaint.empty()) std::fprintf(stderr, "vozizur-mkpackage: %s\n", complaint.c_str());
  std::fputs(kUsage, stderr);
  return 2;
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
                                                     {"--close-after", "close_after_ms"}};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") return Usage(""), 0;
    if (a == "--keep-existing") {
      settings["keep_existing"] = "true";
    } else if (a == "--fail-without-text") {
      settings["fail_without_text"] = "true";
    } else if (a == "--stub" && i + 1 < argc) {
      stub = argv[++i];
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
  for (const char* key : {"message", "fail", "uninstall_fail", "start_url", "exe", "version"}) {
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
  std::string error;
  if (!package_format::WritePackage(stub, settings, folders, files, positional[1], error)) {
    std::fprintf(stderr, "vozizur-mkpackage: %s\n", error.c_str());
    return 1;
  }
  fs::permissions(positional[1], fs::perms(0755), ec);
  std::printf("%s: %zu files, %zu folders\n", positional[1].c_str(), files.size(), folders.size());
  return 0;
}
