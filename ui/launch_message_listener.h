// Message 1224 from another program: the installer's launcher tells the running installer that it
// has been launched. On this platform the message is a line "1224" written to a local (Unix domain)
// socket of the user, in a folder that only the user may enter:
// $XDG_RUNTIME_DIR/R1A547VI89R0IR61_Installer_Vozizur.msg, or, when XDG_RUNTIME_DIR is unset or not
// such a folder, the same name in the installer's private temporary folder (Utils::GetTempFolder).
// Other lines are ignored. At most kMaxConnections connections are held at a time (a new one closes
// the oldest), and one that has sent nothing for kIdleMs is closed. Window thread only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <list>
#include <string>

class QSocketNotifier;
class QTimer;

class LaunchMessageListener : public QObject {
  Q_OBJECT
 public:
  // `onMessage` runs on the window thread for every line "1224" received.
  explicit LaunchMessageListener(std::function<void()> onMessage, QObject* parent = nullptr);
  ~LaunchMessageListener() override;

  // Listens at SocketPath(). False when the socket cannot be made (the trace says why; the installer
  // runs on without it).
  bool Listen();

  // Where the installer listens for the running user; empty when no private folder can be had.
  static QString SocketPath();

  static constexpr int kLaunchMessage = 1224;
  static constexpr int kMaxConnections = 8;
  static constexpr int kIdleMs = 2000;

 private:
  struct Connection {
    int descriptor = -1;
    QSocketNotifier* notifier = nullptr;
    QTimer* idle = nullptr;
    QByteArray pending;  // the start of a line not yet ended
  };
  void Accept();
  void Read(int descriptor);
  void Drop(int descriptor);
  Connection* Find(int descriptor);

  std::function<void()> onMessage_;
  int listener_ = -1;
  std::string path_;
  QSocketNotifier* accepting_ = nullptr;
  std::list<Connection> connections_;  // oldest first
};
