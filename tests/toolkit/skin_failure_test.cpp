// A package or layout that cannot be had: the box "加载资源文件失败" / "SkinUI" and exit code 1, or a
// window without content when the executable carries no package. Each case runs in a child process.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "tests/support/spawned_child.h"
#include "tests/support/temp_dir.h"
#include "tests/toolkit/test_skin.h"

namespace {

struct Outcome {
  std::string output;
  int status = -1;
};

Outcome RunChild(const std::string& archive, const std::string& layout) {
  testing_support::SpawnedChild child({SKIN_FAILURE_CHILD, archive, layout});
  child.CloseInput();
  Outcome o;
  for (std::string line; child.ReadLine(line);) o.output += line + "\n";
  o.status = child.Wait();
  return o;
}

TEST(SkinFailure, OutcomesOfAMissingOrDamagedPackageOrLayout) {
  testing_support::TempDir work;
  TestSkin skin = MakeTestSkin(QString::fromStdString(work.path()));
  std::string good = skin.archivePath.toStdString();
  std::string damaged = work / "damaged.7z";
  QByteArray bytes = skin.archive;
  bytes.truncate(bytes.size() / 2);
  testing_support::WriteFile(damaged, bytes.toStdString());

  const std::string failureBox = "box: SkinUI|加载资源文件失败|error icon\n";
  struct Case {
    const char* what;
    std::string archive;
    const char* layout;
    std::string output;
    int status;
  };
  const Case cases[] = {
      {"layout present", good, "testMain.xml", "content\n", 0},
      {"layout not in the package", good, "mainWnd.xml", failureBox, 1},
      {"layout that is not a layout", good, "res/mainWnd/bg1.png", failureBox, 1},
      {"damaged package", damaged, "testMain.xml", failureBox, 1},
      {"no package in the executable", "-", "testMain.xml", "no content\n", 0},
  };
  for (const Case& c : cases) {
    Outcome o = RunChild(c.archive, c.layout);
    EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.output;
    EXPECT_EQ(o.output, c.output) << c.what;
  }
}

}  // namespace
