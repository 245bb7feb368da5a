// The installer's main window for the UI benchmark: the real CMainWnd (its session, orchestrator and
// skin), shown as the installer shows it.
//   bench_ui_main_window                 prints the first paint and the peak RSS at that moment, ends
//   bench_ui_main_window --install URL   presses "立即安装" once painted, follows the quick install of
//                                        the package at URL to its end and prints the peak RSS then
// Analytics stays off; the caller gives the process a sandbox (settings, data and temporary folders).
#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "bench/ui/first_paint.h"
#include "core/installer_config.h"
#include "platform/http_library.h"
#include "platform/resources.h"
#include "toolkit/skin_resources.h"
#include "ui/main_wnd.h"

int main(int argc, char** argv) {
  // As in the installer's start-up: the HTTP library's helper thread is made, and held until the
  // window has been painted; the skin package is unpacked on a helper thread while Qt starts.
  platform::StartHttpLibrary(/*held=*/true);
  skin::SetArchiveKind(skin::ArchiveKind::SevenZip);
  CSkinFrame::OpenArchiveAhead();
  QApplication app(argc, argv);
  if (platform::FindResource("ZIPRES", 147).size == 0) {
    std::fprintf(stderr, "no skin embedded\n");
    return 3;
  }
  const bool install = argc == 3 && std::strcmp(argv[1], "--install") == 0;
  InstallerConfig& config = GetInstallerConfig();
  config.IsEnableAppAnalytics = false;
  if (install) config.DownloadUrl = argv[2];
  CMainWnd window(SessionSettingsFrom(config));
  if (!window.Create(QStringLiteral("Vozizur"))) return 4;
  window.CenterWindow();
  if (!install) {
    FirstPaint watch(&window);
    window.show();
    return app.exec();
  }
  window.show();
  platform::ReleaseHttpLibrary();
  QTimer::singleShot(0, [&] {
    if (auto* button = window.FindControl<QAbstractButton>(QStringLiteral("defaultInstallBtn"))) button->click();
  });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!window.lastOutcome()) return;
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("outcome %d\nmaxrss-kb %ld\n", int(*window.lastOutcome()), usage.ru_maxrss);
    std::fflush(stdout);
    QApplication::exit(*window.lastOutcome() == SessionOutcome::kInstalled ? 0 : 5);
  });
  poll.start(20);
  return app.exec();
}
