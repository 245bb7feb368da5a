// The launch message socket on its own: where it lies, and what it holds against a flood of connections
// that never say anything.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/window_driver.h"
#include "ui/launch_message_listener.h"

using testing_support::LogCapture;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using ui_testing::WaitFor;

namespace {

// A connection to the listener's socket; -1 when none could be made.
int Connect(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() >= qsizetype(sizeof address.sun_path)) return -1;
  std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

// True once the listener has closed its end of `fd`.
bool ClosedByListener(int fd) {
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

bool FolderIsPrivate(const QString& path) {
  struct stat st {};
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

// Another user can neither take the name first nor listen there: the socket lies in a folder that only
// this user may enter, whether or not XDG_RUNTIME_DIR names one. A message still gets through.
TEST(LaunchMessage, TheSocketLiesInAFolderOnlyTheUserMayEnter) {
  TempDir dir;
  const std::string shared = dir / "shared";  // like /tmp: anyone may write here
  std::filesystem::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  struct Case {
    const char* what;
    const char* runtime;  // XDG_RUNTIME_DIR; null: unset
  };
  for (const Case& c : {Case{"without XDG_RUNTIME_DIR", nullptr}, Case{"a shared XDG_RUNTIME_DIR", "shared"}}) {
    ScopedEnv tmp("TMPDIR", shared);
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime ? shared : "");
    if (!c.runtime) ::unsetenv("XDG_RUNTIME_DIR");
    int messages = 0;
    LaunchMessageListener listener([&] { ++messages; });
    ASSERT_TRUE(listener.Listen()) << c.what;
    const QString path = LaunchMessageListener::SocketPath();
    EXPECT_TRUE(FolderIsPrivate(path)) << c.what << ": " << path.toStdString();
    int fd = Connect(path);
    ASSERT_GE(fd, 0) << c.what;
    ASSERT_EQ(::write(fd, "1224\n", 5), 5);
    EXPECT_TRUE(WaitFor([&] { return messages == 1; }, 10000)) << c.what;
    ::close(fd);
  }
}

// When no such folder can be had (both names of the private temporary folder are links planted by
// someone else), there is no socket rather than one in the shared folder, and the trace says so.
TEST(LaunchMessage, WithoutAPrivateFolderThereIsNoSocketAndTheTraceSaysSo) {
  TempDir dir;
  const std::string shared = dir / "shared";
  std::filesystem::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  const std::string name = shared + "/~DeveveDave.92482V06UZ471O17";
  ASSERT_EQ(::symlink(dir.path().c_str(), name.c_str()), 0);
  ASSERT_EQ(::symlink(dir.path().c_str(), (name + "." + std::to_string(::geteuid())).c_str()), 0);
  ScopedEnv tmp("TMPDIR", shared);
  ScopedEnv runtime("XDG_RUNTIME_DIR", "");
  ::unsetenv("XDG_RUNTIME_DIR");
  LogCapture log;
  LaunchMessageListener listener([] {});
  EXPECT_FALSE(listener.Listen());
  EXPECT_TRUE(log.Contains("launch message socket not made")) << ::testing::PrintToString(log.Lines());
  for (const auto& entry : std::filesystem::directory_iterator(shared)) {
    EXPECT_FALSE(entry.is_socket()) << entry.path();
  }
}

// 300 connections that never say anything: the listener holds a few at a time, closes the idle ones
// soon, and a message sent afterwards still gets through.
TEST(LaunchMessage, IdleConnectionsAreFewAndClosedSoonAndAMessageStillGetsThrough) {
  TempDir dir;
  std::filesystem::create_directories(dir / "runtime");
  ::chmod((dir / "runtime").c_str(), 0700);
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir / "runtime");
  int messages = 0;
  LaunchMessageListener listener([&] { ++messages; });
  ASSERT_TRUE(listener.Listen());
  const QString path = LaunchMessageListener::SocketPath();
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    int fd = Connect(path);
    if (fd < 0) {
      // The listener's queue is full until it has accepted: let it.
      QCoreApplication::processEvents();
      fd = Connect(path);
    }
    if (fd >= 0) idle.push_back(fd);
  }
  ASSERT_GT(idle.size(), 100u);
  QCoreApplication::processEvents();
  auto stillHeld = [&] {
    QCoreApplication::processEvents();
    return std::count_if(idle.begin(), idle.end(), [](int fd) { return !ClosedByListener(fd); });
  };
  EXPECT_TRUE(WaitFor([&] { return stillHeld() <= LaunchMessageListener::kMaxConnections; }, 10000))
      << stillHeld() << " connections held";
  EXPECT_TRUE(WaitFor([&] { return stillHeld() == 0; }, 30000)) << "idle connections stay open";
  for (int fd : idle) ::close(fd);

  int fd = Connect(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "1224\n", 5), 5);
  EXPECT_TRUE(WaitFor([&] { return messages == 1; }, 10000));
  ::close(fd);
}
