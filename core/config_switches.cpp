#include <cmath>
#include <cstdlib>

#include "core/installer_config.h"
#include "platform/command_line.h"
#include "platform/ini_file.h"

std::map<std::string, std::string> ParseArguments(const std::vector<std::string>& arguments) {
  std::map<std::string, std::string> switches;
  for (const std::string& argument : arguments) {
    size_t eq = argument.find('=');
    if (!argument.empty() && argument.front() == '-' && eq != std::string::npos) {
      switches.emplace(argument.substr(0, eq), argument.substr(eq + 1));  // emplace keeps the first
    } else {
      switches.emplace(argument, std::string());
    }
  }
  return switches;
}

std::map<std::string, std::string> ParseCommandLine(const std::string& commandLine) {
  return ParseArguments(platform::SplitCommandLine(commandLine));
}

void ApplySwitches(const std::map<std::string, std::string>& switches, InstallerConfig& config) {
  auto value = [&switches](const char* name) -> const std::string* {
    auto it = switches.find(name);
    return it == switches.end() ? nullptr : &it->second;
  };
  if (const std::string* v = value("-downloadurl")) config.DownloadUrl = ResolveRoute(*v);
  if (const std::string* v = value("-downloadtype")) config.DownloadType = platform::ParseLeadingInt(*v);
  if (const std::string* v = value("-downloadscale")) {
    // A scale that is not a finite number would poison the progress bar: the previous value stays.
    char* end = nullptr;
    double scale = std::strtod(v->c_str(), &end);
    if (end != v->c_str() && std::isfinite(scale)) config.DownloadScale = scale;
  }
  if (const std::string* v = value("-ischecknet")) config.IsCheckNet = *v == "true";
  if (const std::string* v = value("-isenableappanalytics")) config.IsEnableAppAnalytics = *v == "true";
  if (const std::string* v = value("-dlappnamesuffix")) config.DlAppNameSuffix = *v;
  if (const std::string* v = value("-dlappversion")) config.m_DlAppVersion = *v;
  if (const std::string* v = value("-instcmd")) config.InstCmd = *v;
  if (const std::string* v = value("-analyticsurl")) config.AnalyticsUrl = *v;
  if (const std::string* v = value("-cabundle")) config.CaBundle = *v;
}

void ApplyCommandLine() { ApplySwitches(ParseArguments(platform::ProcessArguments()), GetInstallerConfig()); }
