#include "ui/launch_message_listener.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/file_system.h"
#include "platform/local_socket.h"
#include "utils/debug_log.h"
#include "utils/system_facts.h"

namespace {

constexpr const char* kSocketName = "R1A547VI89R0IR61_Installer_Vozizur.msg";
// A sender writes one short line; anything longer is not ours.
constexpr qsizetype kMaxLine = 64;
// After the system refused a connection (out of descriptors), accepting rests this long.
constexpr int kRefusedPauseMs = 200;

}  // namespace

LaunchMessageListener::LaunchMessageListener(std::function<void()> onMessage, QObject* parent)
    : QObject(parent), onMessage_(std::move(onMessage)) {}

LaunchMessageListener::~LaunchMessageListener() {
  while (!connections_.empty()) Drop(connections_.front().descriptor);
  if (listener_ >= 0) platform::CloseLocalSocket(listener_, path_);
}

QString LaunchMessageListener::SocketPath() {
  // A name in a folder that only this user may enter: nobody else can take it first or listen there.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && platform::EnsurePrivateFolder(runtime.toStdString())) {
    return QDir(QFile::decodeName(runtime)).filePath(QString::fromLatin1(kSocketName));
  }
  const std::string folder = Utils::GetTempFolder();
  if (folder.empty()) return {};
  return QFile::decodeName(QByteArray::fromStdString(folder)) + QString::fromLatin1(kSocketName);
}

bool LaunchMessageListener::Listen() {
  if (listener_ >= 0) return true;
  const QString where = SocketPath();
  if (where.isEmpty()) {
    DEBUG_LOG("launch message socket not made: no private folder for it\r\n");
    return false;
  }
  // The single-instance lock is held, so a socket file left there belongs to an installer that is
  // gone. Only this user may send.
  std::string problem;
  const std::string path = QFile::encodeName(where).toStdString();
  listener_ = platform::ListenLocalSocket(path, problem);
  if (listener_ < 0) {
    DEBUG_LOG("launch message socket not made: %s\r\n", problem.c_str());
    return false;
  }
  path_ = path;
  accepting_ = new QSocketNotifier(qintptr(listener_), QSocketNotifier::Read, this);
  connect(accepting_, &QSocketNotifier::activated, this, &LaunchMessageListener::Accept);
  return true;
}

void LaunchMessageListener::Accept() {
  bool refused = false;
  for (int descriptor; (descriptor = platform::AcceptLocalConnection(listener_, refused)) >= 0;) {
    // The oldest connection makes room: a sender writes its line at once, so the oldest is the one
    // most likely to be idle.
    if (int(connections_.size()) >= kMaxConnections) Drop(connections_.front().descriptor);
    Connection& connection = connections_.emplace_back();
    connection.descriptor = descriptor;
    connection.notifier = new QSocketNotifier(qintptr(descriptor), QSocketNotifier::Read, this);
    connect(connection.notifier, &QSocketNotifier::activated, this, [this, descriptor] { Read(descriptor); });
    connection.idle = new QTimer(this);
    connection.idle->setSingleShot(true);
    connect(connection.idle, &QTimer::timeout, this, [this, descriptor] { Drop(descriptor); });
    connection.idle->start(kIdleMs);
  }
  if (refused) {
    // The waiting connection stays waiting and the socket stays readable: accepting rests a while
    // instead of being asked again at once.
    DEBUG_LOG("launch message socket: a connection could not be accepted; pausing\r\n");
    accepting_->setEnabled(false);
    QTimer::singleShot(kRefusedPauseMs, this, [this] { accepting_->setEnabled(true); });
  }
}

LaunchMessageListener::Connection* LaunchMessageListener::Find(int descriptor) {
  for (Connection& connection : connections_) {
    if (connection.descriptor == descriptor) return &connection;
  }
  return nullptr;
}

void LaunchMessageListener::Read(int descriptor) {
  Connection* connection = Find(descriptor);
  if (connection == nullptr) return;
  char buffer[256];
  for (;;) {
    const long n = platform::ReadLocalConnection(descriptor, buffer, sizeof buffer);
    if (n < 0) break;
    if (n == 0) {
      Drop(descriptor);
      return;
    }
    connection->idle->start(kIdleMs);
    QByteArray& pending = connection->pending;
    pending.append(buffer, qsizetype(n));
    for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
      const QByteArray line = pending.left(end).trimmed();
      pending.remove(0, end + 1);
      if (line == QByteArray::number(kLaunchMessage)) onMessage_();
    }
    if (pending.size() > kMaxLine) {
      Drop(descriptor);
      return;
    }
  }
}

void LaunchMessageListener::Drop(int descriptor) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->descriptor != descriptor) continue;
    // Either may be the sender whose signal is being delivered: they go once it has returned, and
    // stay quiet meanwhile.
    it->notifier->setEnabled(false);
    it->notifier->deleteLater();
    it->idle->stop();
    it->idle->deleteLater();
    connections_.erase(it);
    platform::CloseLocalSocket(descriptor);
    return;
  }
}
