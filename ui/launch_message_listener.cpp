#include "ui/launch_message_listener.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include "platform/accounts.h"
#include "platform/local_socket.h"

namespace {

constexpr const char* kSocketName = "R1A547VI89R0IR61_Installer_Vozizur.msg";
// A sender writes one short line; anything longer is not ours.
constexpr qsizetype kMaxLine = 64;

}  // namespace

LaunchMessageListener::LaunchMessageListener(std::function<void()> onMessage, QObject* parent)
    : QObject(parent), onMessage_(std::move(onMessage)) {}

LaunchMessageListener::~LaunchMessageListener() {
  for (int descriptor : connections_.keys()) Drop(descriptor);
  if (listener_ >= 0) platform::CloseLocalSocket(listener_, path_);
}

QString LaunchMessageListener::SocketPath() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) return QDir(runtime).filePath(QString::fromLatin1(kSocketName));
  return QDir(QDir::tempPath())
      .filePath(QString::fromLatin1(kSocketName) + QLatin1Char('.') + QString::number(platform::RealUserId()));
}

bool LaunchMessageListener::Listen() {
  if (listener_ >= 0) return true;
  // The single-instance lock is held, so a socket file left there belongs to an installer that is
  // gone. Only this user may send.
  std::string problem;
  const std::string path = QFile::encodeName(SocketPath()).toStdString();
  listener_ = platform::ListenLocalSocket(path, problem);
  if (listener_ < 0) return false;
  path_ = path;
  accepting_ = new QSocketNotifier(qintptr(listener_), QSocketNotifier::Read, this);
  connect(accepting_, &QSocketNotifier::activated, this, &LaunchMessageListener::Accept);
  return true;
}

void LaunchMessageListener::Accept() {
  for (int descriptor; (descriptor = platform::AcceptLocalConnection(listener_)) >= 0;) {
    Connection& connection = connections_[descriptor];
    connection.notifier = new QSocketNotifier(qintptr(descriptor), QSocketNotifier::Read, this);
    connect(connection.notifier, &QSocketNotifier::activated, this, [this, descriptor] { Read(descriptor); });
  }
}

void LaunchMessageListener::Read(int descriptor) {
  auto it = connections_.find(descriptor);
  if (it == connections_.end()) return;
  char buffer[256];
  for (;;) {
    const long n = platform::ReadLocalConnection(descriptor, buffer, sizeof buffer);
    if (n < 0) break;
    if (n == 0) {
      Drop(descriptor);
      return;
    }
    QByteArray& pending = it->pending;
    pending.append(buffer, qsizetype(n));
    for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
      const QByteArray line = pending.left(end).trimmed();
      pending.remove(0, end + 1);
      if (line == QByteArray::number(kLaunchMessage)) onMessage_();
    }
    if (it->pending.size() > kMaxLine) {
      Drop(descriptor);
      return;
    }
  }
}

void LaunchMessageListener::Drop(int descriptor) {
  auto it = connections_.find(descriptor);
  if (it == connections_.end()) return;
  delete it->notifier;
  connections_.erase(it);
  platform::CloseLocalSocket(descriptor);
}
