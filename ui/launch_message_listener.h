// Message 1224 from another program: the installer's launcher tells the running installer that it
// has been launched. On this platform the message is a line "1224" written to a local (Unix domain)
// socket of the user: $XDG_RUNTIME_DIR/R1A547VI89R0IR61_Installer_Vozizur.msg (without
// XDG_RUNTIME_DIR, the same name in the temporary folder with the user id appended). Other lines are
// ignored. Window thread only.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

class QSocketNotifier;

class LaunchMessageListener : public QObject {
  Q_OBJECT
 public:
  // `onMessage` runs on the window thread for every line "1224" received.
  explicit LaunchMessageListener(std::function<void()> onMessage, QObject* parent = nullptr);
  ~LaunchMessageListener() override;

  // Listens at SocketPath(). False when the socket cannot be made (the installer runs on without it).
  bool Listen();

  // Where the installer listens for the running user.
  static QString SocketPath();

  static constexpr int kLaunchMessage = 1224;

 private:
  struct Connection {
    QSocketNotifier* notifier = nullptr;
    QByteArray pending;  // the start of a line not yet ended
  };
  void Accept();
  void Read(int descriptor);
  void Drop(int descriptor);

  std::function<void()> onMessage_;
  int listener_ = -1;
  std::string path_;
  QSocketNotifier* accepting_ = nullptr;
  QHash<int, Connection> connections_;
};
