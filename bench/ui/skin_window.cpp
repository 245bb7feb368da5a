// The skinned side of the benchmark: a CSkinFrame built from the main layout of the package
// embedded in this program (or, when the build staged no skin, of the archive named on the command
// line), shown as the installer shows its main window.
//   bench_ui_skin_window [ARCHIVE LAYOUT]
#include <QApplication>
#include <QFile>

#include <cstdio>

#include "bench/ui/first_paint.h"
#include "platform/resources.h"
#include "toolkit/sequence_controls.h"
#include "toolkit/skin_frame.h"

namespace {

class MainLayoutWindow : public CSkinFrame {
 public:
  explicit MainLayoutWindow(const QString& layout)
      : CSkinFrame(FrameDescriptor{FrameDescriptor::kArchiveResource, 147, {}, layout, {}}) {}

 protected:
  QWidget* CreateControl(const QString& className, QWidget* parent) override {
    return skin::CreateSequenceControl(className, parent);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString layout = QStringLiteral("MainWnd.xml");
  QByteArray archive;
  if (argc == 3) {
    QFile f(QString::fromLocal8Bit(argv[1]));
    if (!f.open(QIODevice::ReadOnly)) return 2;
    archive = f.readAll();
    platform::RegisterResource("ZIPRES", 147, archive.constData(), std::size_t(archive.size()));
    layout = QString::fromLocal8Bit(argv[2]);
  } else if (platform::FindResource("ZIPRES", 147).size == 0) {
    std::fprintf(stderr, "no skin embedded; name an archive and a layout\n");
    return 3;
  }
  MainLayoutWindow window(layout);
  if (!window.Create(QStringLiteral("Vozizur"))) return 4;
  window.CenterWindow();
  FirstPaint watch(&window);
  window.show();
  return app.exec();
}
