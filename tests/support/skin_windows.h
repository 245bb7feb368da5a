// The windows of the installer's skin as their layouts make them: one account for the test of the
// staged skin folder and the test of the skin built into the executable.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct SkinWindow {
  const char* stagedFile;   // the layout's file in the skin folder
  const char* programName;  // the name the program opens it by
  int width, height;
  int captionHeight;  // the caption strip along the top
};

inline const std::vector<SkinWindow>& SkinWindows() {
  static const std::vector<SkinWindow> windows = {
      {"mainWnd.xml", "MainWnd.xml", 600, 400, 35},
      {"MessageBox1Wnd.xml", "MessageBox1Wnd.xml", 360, 170, 30},
      {"MessageBox2Wnd.xml", "MessageBox2Wnd.xml", 360, 150, 30},
      {"NetworkTipWnd.xml", "NetworkTipWnd.xml", 360, 150, 30},
      {"exitTipWnd.xml", "ExitTipWnd.xml", 400, 180, 30},
      {"InstalledPathTipWnd.xml", "InstalledPathTipWnd.xml", 400, 180, 30},
  };
  return windows;
}

// The window whose staged file or program name is `name` (the first window when none is).
inline const SkinWindow& SkinWindowNamed(const std::string& name) {
  for (const SkinWindow& w : SkinWindows()) {
    if (name == w.stagedFile || name == w.programName) return w;
  }
  return SkinWindows().front();
}

// What every window's root carries: corners, the shadow and its colour.
inline const std::vector<std::pair<const char*, const char*>>& SkinWindowRootAttributes() {
  static const std::vector<std::pair<const char*, const char*>> attributes = {
      {"roundcorner", "2,2"},   {"showshadow", "true"},    {"shadowsize", "6"},         {"shadowsharpness", "10"},
      {"shadowdarkness", "20"}, {"shadowposition", "1,1"}, {"shadowcolor", "#26003B76"}};
  return attributes;
}

}  // namespace testing_support
