// One run of the installer's main window for the soak benchmark (bench/soak/run): the real CMainWnd,
// offscreen, that answers its own boxes as a patient user would and ends with the run.
//   bench_soak_window URL
// The existing installation's prompt is answered "安装最新版本", the network tip with its close button
// (no retry), every other box with its button. Presses "立即安装" when the first page shows. Prints
// "outcome N" (SessionOutcome) and "page P" once the attempt has ended, and exits 0; exits 6 when the
// window closed without an outcome. Analytics stays off; the caller gives the process a sandbox.
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "core/installer_config.h"
#include "toolkit/skin_resources.h"
#include "ui/main_wnd.h"
#include "ui/message_box_wnd.h"

namespace {

void AnswerBoxes() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<CMessageBoxWnd*>(w);
    if (!box || !box->isVisible() || box->property("answered").toBool()) continue;
    box->setProperty("answered", true);
    const bool networkTip = box->objectName() == QLatin1String("NetworkTipWnd");
    auto* button = box->FindControl<QAbstractButton>(networkTip ? QStringLiteral("closebtn") : QStringLiteral("okBtn"));
    if (!button) button = box->FindControl<QAbstractButton>(QStringLiteral("closebtn"));
    if (button) {
      button->click();
    } else {
      box->close();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) return 2;
  InstallerConfig& config = GetInstallerConfig();
  config.IsEnableAppAnalytics = false;
  config.DownloadUrl = argv[1];
  skin::SetArchiveKind(skin::ArchiveKind::SevenZip);
  CMainWnd window(SessionSettingsFrom(config));
  QTimer boxes;
  QObject::connect(&boxes, &QTimer::timeout, AnswerBoxes);
  boxes.start(20);
  if (!window.Create(QStringLiteral("Vozizur"))) return 4;
  window.show();
  QTimer::singleShot(0, [&] {
    if (window.lastOutcome() || window.session()->pending()) return;
    if (auto* button = window.FindControl<QAbstractButton>(QStringLiteral("defaultInstallBtn"))) button->click();
  });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (window.lastOutcome()) {
      std::printf("outcome %d\npage %d\n", int(*window.lastOutcome()), int(window.CurrentPage()));
      std::fflush(stdout);
      QApplication::exit(0);
    } else if (!window.isVisible()) {
      QApplication::exit(6);
    }
  });
  poll.start(50);
  return app.exec();
}
