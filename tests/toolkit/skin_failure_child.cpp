// A program that builds one skinned window and reports what became of it, for the tests of a
// package or layout that cannot be had: skin_failure_child ARCHIVE|- LAYOUT.
// Prints "box: <caption>|<text>" for a message box it dismisses, then "content" or "no content".
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

#include "platform/resources.h"
#include "toolkit/skin_frame.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QByteArray archive;
  if (QString::fromLocal8Bit(argv[1]) != QLatin1String("-")) {
    QFile f(QString::fromLocal8Bit(argv[1]));
    if (!f.open(QIODevice::ReadOnly)) return 3;
    archive = f.readAll();
    platform::RegisterResource("ZIPRES", 147, archive.constData(), std::size_t(archive.size()));
  }
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::printf("box: %s|%s|%s\n", box->windowTitle().toUtf8().constData(), box->text().toUtf8().constData(),
                  box->icon() == QMessageBox::Critical ? "error icon" : "other icon");
      std::fflush(stdout);
      box->accept();
    }
  });
  watcher.start(10);
  CSkinFrame frame(FrameDescriptor{FrameDescriptor::kArchiveResource, 147, {}, QString::fromLocal8Bit(argv[2]), {}});
  std::puts(frame.Create() ? "content" : "no content");
  return 0;
}
