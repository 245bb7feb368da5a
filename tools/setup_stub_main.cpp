// The setup program of a package made by vozizur-mkpackage (this stub with the packed payload behind
// it), and the uninstaller it leaves behind (this stub alone). It speaks the installer's line protocol
// on its standard output, one line per write, in UTF-8.
//
// Install:   PACKAGE /S ... [-dsc=..] [-ssc=..] -instdir=FOLDER /D=FOLDER
//   copies the payload into FOLDER ("Progress=" lines), installs FOLDER/uninst.ep (a copy of this stub),
//   puts a product with a program on the desktop (a menu entry; a launcher with -dsc=true, a favourite
//   with -ssc=true, see desktop_integration.h), reports "InstPath=", "ExePath=", "UninstEp=",
//   "StartupStyle=" and ends with "State=Success" or "Error=...". Notes on what it put on the desktop go
//   to the error stream.
// Uninstall: uninst.ep /S ... _?=FOLDER
//   removes what the installation listed in FOLDER/uninst.list and FOLDER/uninst.shortcuts and answers
//   "Progress=", then "State=Success" or "Error=...". Everything after "_?=" is the folder (the installer
//   does not quote it).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tools/desktop_entry.h"
#include "tools/desktop_integration.h"
#include "tools/package_format.h"

namespace fs = std::filesystem;

namespace {

void Say(const std::string& line) {
  std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int Fail(const std::string& why) {
  Say("Error=" + why);
  return 1;
}

std::string SelfPath(const char* argv0) {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string(argv0);
}

// The text after `key` of the first argument that begins with it; with `rest`, the following arguments
// are appended with single spaces (the value was not quoted and may have been split at its spaces).
bool FindSwitch(const std::vector<std::string>& args, const std::string& key, bool rest, std::string& value) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (!args[i].starts_with(key)) continue;
    value = args[i].substr(key.size());
    if (rest) {
      for (size_t j = i + 1; j < args.size(); ++j) value += " " + args[j];
    }
    return true;
  }
  return false;
}

bool CopyRange(const std::string& from, uint64_t offset, uint64_t size, const std::string& to, uint32_t mode) {
  std::ifstream in(from, std::ios::binary);
  if (!in.seekg(static_cast<std::streamoff>(offset))) return false;
  ::unlink(to.c_str());
  int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
  if (fd < 0) return false;
  char buffer[65536];
  bool ok = true;
  while (ok && size > 0) {
    size_t chunk = size < sizeof(buffer) ? static_cast<size_t>(size) : sizeof(buffer);
    if (!in.read(buffer, static_cast<std::streamsize>(chunk))) ok = false;
    for (size_t done = 0; ok && done < chunk;) {
      ssize_t n = ::write(fd, buffer + done, chunk - done);
      if (n <= 0)
        ok = false;
      else
        done += static_cast<size_t>(n);
    }
    size -= chunk;
  }
  ::fchmod(fd, mode & 0777);
  if (::close(fd) != 0) ok = false;
  return ok;
}

void Tell(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) std::fprintf(stderr, "setup: %s\n", note.c_str());
}

// The value of a -name=true|false switch; the first occurrence counts.
bool Flag(const std::vector<std::string>& args, const std::string& name) {
  std::string value;
  return FindSwitch(args, "-" + name + "=", false, value) && value == "true";
}

void Pause(const std::map<std::string, std::string>& settings) {
  auto it = settings.find("delay_ms");
  if (it != settings.end()) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(it->second.c_str())));
}

int Install(const std::string& self, const std::vector<std::string>& args) {
  package_format::Payload payload;
  std::string error;
  if (!package_format::ReadPayload(self, payload, error)) return Fail("安装包已损坏: " + error);
  std::string folder;
  if (!FindSwitch(args, "-instdir=", false, folder) && !FindSwitch(args, "/D=", true, folder)) {
    return Fail("没有安装目录");
  }
  if (folder.empty() || folder.front() != '/') return Fail("安装目录无效: " + folder);
  // The folder is named in the menu entry, which is UTF-8 text of single lines.
  if (!desktop_entry::IsUtf8(folder) ||
      std::any_of(folder.begin(), folder.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return Fail("安装目录无效: " + folder);
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder)) return Fail("无法创建安装目录: " + folder);

  const auto& settings = payload.settings;
  auto setting = [&](const char* key) {
    auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
  };
  Say("Progress=0");
  std::vector<std::string> installed;
  // The switches the installer passed, one a line, so that a test can see its choices arrive.
  {
    std::ofstream switches(folder + "/setup.switches", std::ios::trunc);
    for (const std::string& a : args) switches << a << "\n";
    if (!switches) return Fail("无法写入文件: " + folder + "/setup.switches");
    installed.push_back("setup.switches");
  }
  size_t total = payload.entries.size() + 1, done = 0;
  for (const package_format::Record& r : payload.entries) {
    std::string target = folder + "/" + r.name;
    if (r.kind == package_format::Kind::kFolder) {
      fs::create_directories(target, ec);
      if (!fs::is_directory(target)) return Fail("无法创建目录: " + target);
      installed.push_back(r.name + "/");
    } else {
      if (!CopyRange(self, r.offset, r.size, target, r.mode)) return Fail("无法写入文件: " + target);
      installed.push_back(r.name);
    }
    char progress[64];
    std::snprintf(progress, sizeof(progress), "Progress=%.3f", static_cast<double>(++done) / total);
    Say(progress);
    Pause(settings);
  }
  // The uninstall entry: this program without the payload.
  std::string entry = folder + "/uninst.ep";
  if (!CopyRange(self, 0, payload.stubSize, entry, 0755)) return Fail("无法写入卸载程序: " + entry);
  {
    std::ofstream list(folder + "/uninst.list", std::ios::trunc);
    for (const std::string& name : installed) list << name << "\n";
    std::ofstream config(folder + "/uninst.ini", std::ios::trunc);
    config << "[Uninstall]\n";
    if (!setting("uninstall_fail").empty()) config << "Error=" << setting("uninstall_fail") << "\n";
    if (!list || !config) return Fail("无法写入卸载信息");
  }
  if (setting("keep_existing") == "true") {
    std::ofstream info(folder + "/set.ini", std::ios::app);
    info << "[Uninstall]\nIsOverride=false\n";
  }
  if (!setting("fail").empty()) return Fail(setting("fail"));
  if (setting("fail_without_text") == "true") return Fail("");
  if (!setting("exe").empty()) {
    desktop_integration::Request request;
    request.identity = {setting("app_id"), setting("name"), setting("name_zh"), setting("categories"),
                        setting("wm_class")};
    request.folder = folder;
    request.program = folder + "/" + setting("exe");
    request.uninstaller = entry;
    for (const package_format::Record& icon : payload.icons) {
      request.icons.push_back({icon.name.substr(0, icon.name.find('.')), icon.bytes});
    }
    request.desktopLauncher = Flag(args, "dsc");
    request.favourite = Flag(args, "ssc");
    // A package from an older builder has no desktop settings: its product gets the defaults.
    desktop_entry::Identity defaults = desktop_entry::DefaultIdentity(setting("exe"));
    if (!desktop_entry::IsValidAppId(request.identity.appId)) request.identity = defaults;
    std::vector<std::string> notes;
    std::string record = desktop_integration::Install(request, notes);
    Tell(notes);
    std::ofstream shortcuts(folder + "/uninst.shortcuts", std::ios::trunc);
    shortcuts << record;
    if (!shortcuts) return Fail("无法写入卸载信息");
  }
  if (!setting("version").empty()) Say("InstallVersion=" + setting("version"));
  Say("InstPath=" + folder);
  if (!setting("exe").empty()) Say("ExePath=" + folder + "/" + setting("exe"));
  Say("UninstEp=" + entry);
  std::string startup = setting("startup");
  Say(std::string("StartupStyle=") + (startup == "auto"   ? "AutoStartup"
                                      : startup == "user" ? "UserStartup"
                                                          : "NonStartup"));
  if (!setting("start_url").empty()) Say("StartUrl=" + setting("start_url"));
  if (!setting("message").empty()) Say("Message=" + setting("message"));
  if (!setting("top_show_ms").empty()) Say("TopShowDetention=" + setting("top_show_ms"));
  if (!setting("close_after_ms").empty()) Say("FinsihCloseDetention=" + setting("close_after_ms"));
  Say("Progress=1");
  Say("State=Success");
  return 0;
}

int Uninstall(const std::vector<std::string>& args) {
  std::string folder;
  FindSwitch(args, "_?=", true, folder);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || folder.front() != '/') return Fail("卸载目录无效: " + folder);
  std::ifstream list(folder + "/uninst.list");
  if (!list) return Fail("不是安装目录: " + folder);
  std::string failure;
  {
    std::ifstream config(folder + "/uninst.ini");
    std::string line;
    while (std::getline(config, line)) {
      if (line.starts_with("Error=")) failure = line.substr(6);
    }
  }
  std::vector<std::string> names;
  for (std::string line; std::getline(list, line);) {
    std::string bare = line;
    if (!bare.empty() && bare.back() == '/') bare.pop_back();
    // Only what lies inside the folder is ever removed, whatever the list says.
    if (!package_format::IsSafeRelativeName(bare)) return Fail("卸载清单已损坏");
    names.push_back(line);
  }
  Say("Progress=0.1");
  if (!failure.empty()) return Fail(failure);
  {
    std::ifstream shortcuts(folder + "/uninst.shortcuts");
    std::string record((std::istreambuf_iterator<char>(shortcuts)), std::istreambuf_iterator<char>());
    std::vector<std::string> notes;
    desktop_integration::Uninstall(record, notes);
    Tell(notes);
  }
  std::error_code ec;
  size_t done = 0;
  // Files first, then folders, deepest first; a folder that holds something of the user's stays.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return a > b; });
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    if (name.back() == '/') {
      ::rmdir(path.c_str());
    } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Fail("无法删除文件: " + path);
    }
    char progress[64];
    std::snprintf(progress, sizeof(progress), "Progress=%.3f", 0.1 + 0.8 * static_cast<double>(++done) / names.size());
    Say(progress);
  }
  for (const char* own : {"uninst.list", "uninst.ini", "uninst.ep", "set.ini", "uninst.shortcuts"})
    ::unlink((folder + "/" + own).c_str());
  ::rmdir(folder.c_str());
  Say("Progress=1");
  Say("State=Success");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string ignored;
  Say("Encode=UTF8");
  // The installer reads its output in chunks and applies "Encode=" from the next chunk on.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  if (FindSwitch(args, "_?=", true, ignored)) return Uninstall(args);
  if (std::find(args.begin(), args.end(), "/S") == args.end()) {
    std::fputs("This is a Vozizur setup program; the installer runs it with /S -instdir=FOLDER.\n", stderr);
    return 2;
  }
  return Install(SelfPath(argv[0]), args);
}
