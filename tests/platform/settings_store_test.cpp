#include <gtest/gtest.h>

#include "platform/settings_store.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(SettingsStore, AnyTextRoundTrips) {
  TempDir home;
  ScopedEnv config("XDG_CONFIG_HOME", home.path());
  const std::string values[] = {"", "  padded  ", "\"quoted\"", "line\nbreak\r\n", "100%", "中文 C:\\x", "a;b=c"};
  int i = 0;
  for (const std::string& value : values) {
    std::string name = "v" + std::to_string(i++);
    ASSERT_TRUE(platform::WriteSetting("Software\\Z\\P", name, value));
    std::string back = "unchanged";
    ASSERT_TRUE(platform::ReadSetting("Software\\Z\\P", name, back)) << name;
    EXPECT_EQ(back, value) << name;
  }
  std::string untouched = "unchanged";
  EXPECT_FALSE(platform::ReadSetting("Software\\Z\\P", "missing", untouched));
  EXPECT_FALSE(platform::ReadSetting("Software\\Other", "v0", untouched));
  EXPECT_EQ(untouched, "unchanged");
}

TEST(SettingsStore, AValueEndsAtItsFirstNul) {
  TempDir home;
  ScopedEnv config("XDG_CONFIG_HOME", home.path());
  ASSERT_TRUE(platform::WriteSetting("K", "n", std::string("path\0", 5)));
  std::string back;
  ASSERT_TRUE(platform::ReadSetting("K", "n", back));
  EXPECT_EQ(back, "path");
}

}  // namespace
