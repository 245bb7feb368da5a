#include "ui/launch_message_listener.h"

#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr const char* kSocketName = "R1A547VI89R0IR61_Installer_Vozizur.msg";
// A sender writes one short line; anything longer is not ours.
constexpr qint64 kMaxLine = 64;

}  // namespace

LaunchMessageListener::LaunchMessageListener(std::function<void()> onMessage, QObject* parent)
    : QObject(parent), onMessage_(std::move(onMessage)) {}

LaunchMessageListener::~LaunchMessageListener() = default;

QString LaunchMessageListener::SocketPath() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) return QDir(runtime).filePath(QString::fromLatin1(kSocketName));
  return QDir(QDir::tempPath())
      .filePath(QString::fromLatin1(kSocketName) + QLatin1Char('.') + QString::number(::getuid()));
}

bool LaunchMessageListener::Listen() {
  server_ = new QLocalServer(this);
  // Only this user may send: the socket file is made with the user's access alone.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // The single-instance lock is held, so a socket file left there belongs to an installer that is
  // gone.
  QLocalServer::removeServer(SocketPath());
  if (!server_->listen(SocketPath())) return false;
  connect(server_, &QLocalServer::newConnection, this, &LaunchMessageListener::Accept);
  return true;
}

void LaunchMessageListener::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxLine).trimmed();
        if (line == QByteArray::number(kLaunchMessage)) onMessage_();
      }
      if (socket->bytesAvailable() > kMaxLine) socket->abort();
    });
  }
}
