// The installer's window end to end, headless: the window built from the embedded skin, clicked with
// QTest, against nginx serving packages from the package builder, the setup program they carry and
// the loopback analytics collector. The session, the orchestrator and the tracker are the real ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocalSocket>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "analytics/tracker/reporting.h"
#include "collector_process.h"
#include "core/installer_config.h"
#include "core/installer_reporting.h"
#include "platform/file_system.h"
#include "platform/process_list.h"
#include "platform/settings_store.h"
#include "tests/core/job_fixture.h"
#include "tests/download/test_servers.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/window_driver.h"
#include "toolkit/skin_widgets.h"
#include "ui/launch_message_listener.h"
#include "ui/main_wnd.h"
#include "ui/message_box_wnd.h"

using namespace testing_support;
using namespace job_testing;
using namespace ui_testing;

namespace {

constexpr const char* kRunningText = "安装程序检测到Vozizur\n正在运行，请退出程序后再安装";

// Each test gets its own temporary folder, holding the sandbox, the server's configuration and web
// root, the published packages, and the marks the opener and the product leave. The test gets a
// fresh collector process and puts back the global installer configuration when it ends.
class MainWindow : public ::testing::Test {
 protected:
  // The initializer list builds the sandbox, server and opener inside dir_, which is safe only
  // because dir_ is declared first. saved_ snapshots the global configuration before Open changes
  // it.
  MainWindow()
      : sandbox_(dir_),
        server_(dir_ / "nginx", dir_ / "www"),
        opener_("VOZIZUR_URL_OPENER", WriteOpener()),
        saved_(GetInstallerConfig()) {}

  // The window goes first, then the tracker, and the configuration is restored last, so the next
  // test starts from the values this one found. The loop tests repeat the first two steps between
  // their cases.
  ~MainWindow() override {
    window_.reset();
    releaseTracker();
    GetInstallerConfig() = saved_;
  }

  // A recording stand-in for the desktop's opener: every address it is given, one a line.
  std::string WriteOpener() {
    // The path is built from dir_, so every test gets its own recorder, and opened.txt starts
    // absent in each.
    std::string path = dir_ / "opener";
    // The opener is run by path, so the chmod below is needed for the script to execute at all.
    WriteFile(path, "#!/bin/sh\necho \"$1\" >> \"" + dir_ / "opened.txt" + "\"\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // A product whose program leaves a mark when it starts.
  std::string Publish(const std::string& version, std::vector<std::string> options = {}) {
    // Each version gets its own product folder, so a test publishing 1.0.0 and then 1.0.1 keeps
    // the two builds apart. Both builds write the same start mark.
    std::string product = MakeProduct(dir_ / ("product-" + version), version);
    // The product's program appends a line to product-started.txt. The file's existence is how
    // tests tell whether the installer started it.
    WriteFile(product + "/bin/vozizur", "#!/bin/sh\necho started >> \"" + dir_ / "product-started.txt" + "\"\n");
    std::filesystem::create_directories(dir_ / "packages");
    return server_.Base() +
           MakePublishedPackage(product, dir_ / ("packages/vozizur-" + version + ".exe"), dir_ / "www", options);
  }

  // Opens the window as the installer does, with the collector when analytics is on.
  CMainWnd& Open(const std::string& url, bool analytics = true) {
    // Open writes into the global configuration, and the fixture's destructor undoes this.
    InstallerConfig& config = GetInstallerConfig();
    config.DownloadUrl = url;
    config.IsEnableAppAnalytics = analytics;
    // The collector's address is set even when analytics is off, so the analytics-off test shows
    // that only the flag keeps requests from going out.
    config.AnalyticsUrl = collector_.url();
    if (analytics) createTracker(config);
    window_ = std::make_unique<CMainWnd>(SessionSettingsFrom(config));
    // EXPECT rather than ASSERT is used here, because a fatal assertion can only return from a
    // void function and this one returns the window.
    EXPECT_TRUE(window_->Create(QStringLiteral("Vozizur")));
    window_->show();
    return *window_;
  }

  // Closed only means hidden. The window object lives on in window_, so tests can still read
  // result() and lastOutcome() after it closes.
  InstallPage Page() { return window_->CurrentPage(); }
  bool Ended() { return window_->lastOutcome().has_value(); }
  bool Closed() { return !window_->isVisible(); }

  // The names of the installer's records the collector received, in order, each with its "AB" value.
  std::vector<std::string> Funnel() {
    // The tracker is released before the collector's records are read. A later Open creates a new
    // tracker.
    releaseTracker();
    std::vector<std::string> names;
    // The records arrive in the order the collector received them, and that order is what the
    // tests compare.
    for (const std::string& record : collector_.Records("")) {
      // Names are matched with their quotes, so a name inside a longer one does not match. The
      // quoted first name is not found inside the quoted custom-install-then-install name, because
      // an underscore, not a quote, precedes it there.
      for (const char* name :
           {"\"立即安装\"", "\"自定义安装\"", "\"自定义安装_立即安装\"", "\"立即体验\"", "\"安装中\"", "\"下载器启动\"",
            "\"开始下载大包\"", "\"大包下载完毕\"", "\"下载失败原因\"", "\"安装成功\"", "\"安装失败原因\""}) {
        if (record.find(name) == std::string::npos) continue;
        // Any field with the value "IN" counts, not only the AB field. A record without such a
        // field is listed with "?" and fails the tests' comparisons.
        std::string ab = record.find(":\"IN\"") != std::string::npos ? "IN" : "?";
        // The slice is taken in bytes, which works for the UTF-8 names. For example, the quoted
        // in-progress name is 2 quote bytes plus 9 bytes of text, so substr(1, 9) keeps just the
        // text.
        names.push_back(std::string(name).substr(1, std::strlen(name) - 2) + "/" + ab);
        // Each record yields at most one name: the first in the list that it contains.
        break;
      }
    }
    return names;
  }

  static std::string Setting(const std::string& name) {
    // The read's result is ignored, so a missing setting comes back as an empty string.
    std::string value;
    platform::ReadSetting("Software\\ZivovaZezi\\Vozizur", name, value);
    return value;
  }

  // Members are constructed in declaration order and destroyed in reverse. dir_ is therefore made
  // before everything placed in it and removed after all of them.
  TempDir dir_;
  Sandbox sandbox_;
  NginxServer server_;
  analytics_test::CollectorProcess collector_;
  ScopedEnv opener_;
  InstallerConfig saved_;
  // Queued answers are used one per message box as the boxes appear. seen() and Layouts() then
  // report every box that was shown, across all the windows of one test.
  BoxAnswerer boxes_;
  std::unique_ptr<CMainWnd> window_;
};

TEST_F(MainWindow, QuickInstallRunsToTheFinishPageAndTheCollectorReceivesTheFunnelInOrder) {
  CMainWnd& window = Open(Publish("1.0.0"));
  EXPECT_FALSE(window.windowIcon().isNull());
  Screenshot(window, "main-0-quick-install");
  // With the terms check box left at its default, one click starts a run with the default folder
  // and options.
  Click(window, "defaultInstallBtn");
  ASSERT_TRUE(WaitFor([&] { return Page() == InstallPage::kProgress; }));
  Screenshot(window, "main-2-progress");
  ASSERT_TRUE(WaitFor([&] { return Ended(); }));
  EXPECT_EQ(*window.lastOutcome(), SessionOutcome::kInstalled) << boxes_.Layouts().toStdString();
  EXPECT_EQ(Page(), InstallPage::kFinish);
  Screenshot(window, "main-3-finish");
  // The bar ends at 100 on success, while the failure test sees it back at 0.
  EXPECT_EQ(window.FindControl<QProgressBar>("installPrg")->value(), 100);
  const std::string folder = Setting("InstallPath");
  EXPECT_EQ(ReadFile(folder + "/version.txt"), "1.0.0\n");
  // The downloaded package is deleted from the install folder once setup has finished.
  EXPECT_FALSE(platform::PathExists(folder + "/__Package_Vozizur.exe"));
  EXPECT_TRUE(boxes_.seen().empty()) << boxes_.Layouts().toStdString();
  // The finish page's button closes the window; the product was not asked to start.
  Click(window, "openProduceBtn");
  ASSERT_TRUE(WaitFor([&] { return Closed(); }));
  EXPECT_FALSE(platform::PathExists(dir_ / "product-started.txt"));
  // The finish button's record comes last, since it is sent by the click after the run has ended.
  const std::vector<std::string> expected = {"立即安装/IN",     "安装中/IN",   "下载器启动/IN", "开始下载大包/IN",
                                             "大包下载完毕/IN", "安装成功/IN", "立即体验/IN"};
  EXPECT_EQ(Funnel(), expected);
}

TEST_F(MainWindow, CustomInstallHandsTheTypedFolderAndTheShortcutBoxesToTheSetupProgram) {
  CMainWnd& window = Open(Publish("1.0.0"));
  Click(window, "customeBtn");
  ASSERT_EQ(Page(), InstallPage::kCustomInstall);
  auto* edit = window.FindControl<QLineEdit>("installDirEdit");
  // The folder is cleared and then typed key by key, so the edit goes through the same input
  // handling as a person typing.
  edit->clear();
  QTest::keyClicks(edit, QString::fromStdString(dir_ / "Apps"));
  // Both shortcut boxes start checked, so these clicks clear them. The setup program then receives
  // false for both switches.
  Click(window, "createDSCb");
  Click(window, "createQSCb");
  Screenshot(window, "main-1-custom-install");
  Click(window, "customeInstallBtn");
  ASSERT_TRUE(WaitFor([&] { return Ended(); }));
  ASSERT_EQ(*window.lastOutcome(), SessionOutcome::kInstalled) << boxes_.Layouts().toStdString();
  // The setup program installs into a fixed subfolder of the chosen folder, and that full path is
  // what gets stored as InstallPath.
  const std::string folder = dir_ / "Apps/RodoviZidovuz";
  EXPECT_EQ(Setting("InstallPath"), folder);
  const std::string switches = ReadFile(folder + "/setup.switches");
  // The trailing newline keeps a longer value that merely begins with the expected switch from
  // matching.
  EXPECT_NE(switches.find("-dsc=false\n"), std::string::npos) << switches;
  EXPECT_NE(switches.find("-ssc=false\n"), std::string::npos) << switches;
  const std::vector<std::string> expected = {"自定义安装/IN",   "自定义安装_立即安装/IN", "安装中/IN",  "下载器启动/IN",
                                             "开始下载大包/IN", "大包下载完毕/IN",        "安装成功/IN"};
  EXPECT_EQ(Funnel(), expected);
}

TEST_F(MainWindow, NothingReachesTheCollectorWithAnalyticsOff) {
  CMainWnd& window = Open(Publish("1.0.0"), false);
  Click(window, "defaultInstallBtn");
  ASSERT_TRUE(WaitFor([&] { return Ended(); }));
  EXPECT_EQ(*window.lastOutcome(), SessionOutcome::kInstalled);
  // The test checks for no requests at all, not just for no installer records.
  EXPECT_TRUE(collector_.Requests().empty());
}

TEST_F(MainWindow, WithoutTheTermsAcceptedTheTipShowsAndNothingStarts) {
  CMainWnd& window = Open(Publish("1.0.0"));
  // The terms box starts checked, so this click withdraws acceptance. Custom install is disabled,
  // while quick install stays clickable so that it can show the tip.
  Click(window, "treatyCb");
  EXPECT_FALSE(window.FindControl("customeBtn")->isEnabled());
  EXPECT_TRUE(window.FindControl("defaultInstallBtn")->isEnabled());
  Click(window, "defaultInstallBtn");
  EXPECT_TRUE(window.FindControl("tipLbl")->isVisible());
  Screenshot(window, "main-0-terms-not-accepted");
  EXPECT_EQ(Page(), InstallPage::kQuickInstall);
  EXPECT_FALSE(Ended());
  // The link text opens the terms and keeps the state of the check box.
  Click(window, "treatyBtn");
  // The link is a check-box-based control, and clicking it must leave it unselected.
  EXPECT_FALSE(skin::IsSelected(window.FindControl("treatyBtn")));
  // The opener runs apart from the window, so the test waits for its mark rather than reading it
  // at once.
  ASSERT_TRUE(WaitFor([&] { return platform::PathExists(dir_ / "opened.txt"); }));
  EXPECT_EQ(ReadFile(dir_ / "opened.txt"), TermsPageUrl() + "\n");
  Click(window, "treatyCb");
  EXPECT_FALSE(window.FindControl("tipLbl")->isVisible());
  EXPECT_TRUE(window.FindControl("customeBtn")->isEnabled());
}

TEST_F(MainWindow, DownloadFailureShowsTheNetworkTipAndItsRetryInstallsFromTheSamePageWithTheSameChoices) {
  const std::string url = Publish("1.0.0");
  const std::string served = dir_ / "www" + url.substr(server_.Base().size());
  std::filesystem::rename(served, served + ".away");
  CMainWnd& window = Open(url);
  Click(window, "customeBtn");
  auto* edit = window.FindControl<QLineEdit>("installDirEdit");
  edit->setText(QString::fromStdString(dir_ / "Retry"));
  // Only the second box is cleared, so the retry must still pass -dsc=true and -ssc=false, which
  // shows the choices outlived the failure.
  Click(window, "createQSCb");
  boxes_.Answer("okBtn", [&](CMessageBoxWnd* box) {
    Screenshot(*box, "box-network-tip");
    // The package is put back while the network tip is up, before its okBtn is pressed. The retry
    // that button starts therefore succeeds.
    std::filesystem::rename(served + ".away", served);
  });
  Click(window, "customeInstallBtn");
  ASSERT_TRUE(WaitFor([&] { return Ended() && *window.lastOutcome() == SessionOutcome::kInstalled; }));
  EXPECT_EQ(boxes_.Layouts(), "NetworkTipWnd");
  const std::string switches = ReadFile(dir_ / "Retry/RodoviZidovuz/setup.switches");
  EXPECT_NE(switches.find("-dsc=true\n"), std::string::npos) << switches;
  EXPECT_NE(switches.find("-ssc=false\n"), std::string::npos) << switches;
  std::vector<std::string> funnel = Funnel();
  EXPECT_NE(std::find(funnel.begin(), funnel.end(), "下载失败原因/IN"), funnel.end());
  // The failed run and the retry give one downloader-start record but two download-start records:
  // the retry starts the download again without a second downloader start.
  EXPECT_EQ(std::count(funnel.begin(), funnel.end(), "下载器启动/IN"), 1);
  EXPECT_EQ(std::count(funnel.begin(), funnel.end(), "开始下载大包/IN"), 2);
}

TEST_F(MainWindow, DownloadFailureAnsweredWithTheTipsCloseButtonGoesBackToTheStartPage) {
  // Nothing is published at this address, so the download fails at once.
  const std::string url = server_.Base() + "/0123456789abcdef0123456789abcdef/missing.exe";
  CMainWnd& window = Open(url);
  boxes_.Answer("closebtn");
  Click(window, "defaultInstallBtn");
  ASSERT_TRUE(WaitFor([&] { return Ended(); }));
  EXPECT_EQ(*window.lastOutcome(), SessionOutcome::kDownloadFailed);
  EXPECT_EQ(Page(), InstallPage::kQuickInstall);
  // Choosing the tip's close button ends the run as a download failure but keeps the installer
  // open on its first page.
  EXPECT_FALSE(Closed());
}

TEST_F(MainWindow, InstallationFailureShowsItsTextOrInstallFailedAndGoesBackToTheFirstPage) {
  struct Case {
    const char* failText;
    const char* shown;
  } cases[] = {{"磁盘写入错误", "磁盘写入错误"}, {"", "安装失败"}};
  int n = 0;
  for (const Case& c : cases) {
    std::vector<std::string> options = {"--fail-without-text"};
    if (*c.failText) options = {"--fail", c.failText};
    // n++ gives each case its own version folder. After the increment, n is 1 for the first case
    // and 2 for the second.
    CMainWnd& window = Open(Publish("1.0." + std::to_string(n++), options));
    // The lambda copies n, so the screenshots are named -1 and -2.
    boxes_.Answer("closebtn",
                  [n](CMessageBoxWnd* box) { Screenshot(*box, "box-install-failed-" + std::to_string(n)); });
    Click(window, "defaultInstallBtn");
    ASSERT_TRUE(WaitFor([&] { return Ended(); })) << c.failText;
    EXPECT_EQ(*window.lastOutcome(), SessionOutcome::kSetupFailed) << c.failText;
    // boxes_ is shared across the cases, so seen() accumulates: it holds one box after the first
    // case and two after the second.
    ASSERT_EQ(boxes_.seen().size(), size_t(n)) << c.failText;
    const SeenBox& box = boxes_.seen().back();
    EXPECT_EQ(box.layout, "MessageBox2Wnd");
    EXPECT_EQ(box.caption, "温馨提示");
    EXPECT_EQ(box.text.toStdString(), c.shown) << c.failText;
    EXPECT_EQ(Page(), InstallPage::kQuickInstall);
    EXPECT_EQ(window.FindControl<QProgressBar>("installPrg")->value(), 0);
    // The window and tracker are torn down before the next Open, as the destructor would do.
    window_.reset();
    releaseTracker();
  }
}

TEST_F(MainWindow, CloseButtonAsksOnTheFirstPagesClosesAtOnceOnTheFinishPageAndIsRefusedDuringARun) {
  // The setup program is slowed down so that the progress page lasts long enough to try closing
  // it.
  CMainWnd& window = Open(Publish("1.0.0", {"--delay", "300"}));
  // Page 0, then page 1: the exit tip; its cancel and close buttons keep the window open.
  boxes_.Answer("cancelBtn", [](CMessageBoxWnd* box) { Screenshot(*box, "box-exit-tip"); });
  Click(window, "closebtn");
  ASSERT_TRUE(WaitFor([&] { return boxes_.seen().size() == 1; }));
  // The box has been answered. The short wait gives any close that would follow time to happen
  // before the window's visibility is checked.
  QTest::qWait(50);
  EXPECT_FALSE(Closed());
  Click(window, "customeBtn");
  boxes_.Answer("closebtn");
  Click(window, "closebtn");
  ASSERT_TRUE(WaitFor([&] { return boxes_.seen().size() == 2; }));
  QTest::qWait(50);
  EXPECT_FALSE(Closed());
  EXPECT_EQ(boxes_.Layouts(), "ExitTipWnd,ExitTipWnd");
  // The back button returns to the first page, so the next click starts a quick install.
  Click(window, "backBtn");
  // Page 2: the title buttons are hidden and a close request is refused.
  Click(window, "defaultInstallBtn");
  ASSERT_TRUE(WaitFor([&] { return Page() == InstallPage::kProgress; }));
  EXPECT_FALSE(window.FindControl("closebtn")->isVisible());
  // Past the download's share of the bar: the setup program runs.
  ASSERT_TRUE(WaitFor([&] { return window.FindControl<QProgressBar>("installPrg")->value() > 70; }));
  Screenshot(window, "main-2-progress-running");
  // The title close button is hidden on this page, so the close request comes through the window
  // itself.
  window.close();
  QTest::qWait(50);
  EXPECT_FALSE(Closed());
  // Page 3: the close button closes without asking.
  ASSERT_TRUE(WaitFor([&] { return Page() == InstallPage::kFinish; }));
  Click(window, "closebtn");
  ASSERT_TRUE(WaitFor([&] { return Closed(); }));
  // Neither the refused close on the progress page nor the close on the finish page showed a box.
  EXPECT_EQ(boxes_.seen().size(), 2u);
}

TEST_F(MainWindow, ClosingDuringTheDownloadAsksAndItsConfirmationEndsTheDownloadAndDeletesItsFiles) {
  // The package comes from a server that holds back all but its first 300 kB for an hour.
  const std::string url = Publish("1.0.0");
  const std::string path = url.substr(server_.Base().size());
  std::filesystem::create_directories(dir_ / "stalling");
  download_testing::ScriptedServer stalling(dir_ / "stalling");
  // The route serves the published file for the same path, but stalls after 300000 bytes,
  // repeatedly, so the download stays in progress for the whole test.
  stalling.SetRoutes(R"({"path": ")" + path + R"(", "file": ")" + dir_ / ("www" + path) +
                     R"(", "stall_after": 300000, "stall_seconds": 3600, "stall_times": 1000})");
  CMainWnd& window = Open(stalling.Base() + path);
  Click(window, "customeBtn");
  window.FindControl<QLineEdit>("installDirEdit")->setText(QString::fromStdString(dir_ / "Slow"));
  Click(window, "customeInstallBtn");
  const std::string package = dir_ / "Slow/RodoviZidovuz/__Package_Vozizur.exe";
  // These are the names the download may write under. The check only needs any one of them to hold
  // data.
  const std::vector<std::string> files = {package, package + ".part", package + "_0", package + "_1"};
  auto written = [&] {
    return std::any_of(files.begin(), files.end(), [](const std::string& f) { return platform::FileSize(f) > 0; });
  };
  // Closing is tried only once bytes have arrived, so the files exist to be deleted.
  ASSERT_TRUE(WaitFor(written));
  ASSERT_EQ(Page(), InstallPage::kProgress);
  // Declined, the download goes on.
  boxes_.Answer("cancelBtn", [](CMessageBoxWnd* box) { Screenshot(*box, "box-exit-tip-download"); });
  window.close();
  ASSERT_TRUE(WaitFor([&] { return boxes_.seen().size() == 1; }));
  QTest::qWait(50);
  EXPECT_FALSE(Closed());
  EXPECT_EQ(Page(), InstallPage::kProgress);
  // The download files still hold data after the refusal, so declining the exit tip left the
  // download and its files in place.
  EXPECT_TRUE(written());
  // Confirmed, the download ends, its files go and the window closes.
  boxes_.Answer("okBtn");
  window.close();
  ASSERT_TRUE(WaitFor([&] { return Closed(); }));
  EXPECT_EQ(boxes_.Layouts(), "ExitTipWnd,ExitTipWnd");
  // Every candidate name is checked, whichever one the download had used.
  for (const std::string& file : files) EXPECT_FALSE(platform::PathExists(file)) << file;
  EXPECT_FALSE(window.lastOutcome().has_value()) << "no outcome: the run was given up";
}

TEST_F(MainWindow, TheExitTipsConfirmationClosesTheWindow) {
  CMainWnd& window = Open(Publish("1.0.0"));
  boxes_.Answer("okBtn");
  Click(window, "closebtn");
  ASSERT_TRUE(WaitFor([&] { return Closed(); }));
  // 1 is the result the window ends with after the exit tip's okBtn, and after the setup program's
  // close timer.
  EXPECT_EQ(window.result(), 1);
}

TEST_F(MainWindow, EscNeverClosesTheWindow) {
  CMainWnd& window = Open(Publish("1.0.0"));
  // Esc is sent both to a focused control and to the window itself, and neither closes the window
  // or opens a box.
  QTest::keyClick(window.FindControl("defaultInstallBtn"), Qt::Key_Escape);
  QTest::keyClick(&window, Qt::Key_Escape);
  QTest::qWait(50);
  EXPECT_FALSE(Closed());
  EXPECT_TRUE(boxes_.seen().empty());
}

// Tab visits the controls of the page shown in reading order, then the window's own buttons, and comes
// round again; nothing on the other pages takes the focus.
TEST_F(MainWindow, TabFollowsTheControlsOfThePageShown) {
  // No run is started here, so the address is never fetched, and analytics stays off.
  CMainWnd& window = Open("http://127.0.0.1:9/software/133", false);
  const QStringList quick = {"defaultInstallBtn", "treatyCb", "treatyBtn", "customeBtn", "minbtn", "closebtn"};
  // Walking one step more than the number of controls checks that Tab wraps back to the first one.
  EXPECT_EQ(TabWalk(window, "defaultInstallBtn", quick.size() + 1).join(" ").toStdString(),
            (quick + QStringList{quick.front()}).join(" ").toStdString());
  Click(window, "customeBtn");
  ASSERT_TRUE(WaitFor([&] { return Page() == InstallPage::kCustomInstall; }));
  const QStringList custom = {"backBtn",    "installDirEdit",    "chDirBtn", "createDSCb",
                              "createQSCb", "customeInstallBtn", "minbtn",   "closebtn"};
  EXPECT_EQ(TabWalk(window, "backBtn", custom.size() + 1).join(" ").toStdString(),
            (custom + QStringList{custom.front()}).join(" ").toStdString());
  EXPECT_TRUE(boxes_.seen().empty());
}

TEST_F(MainWindow, LaunchModeDecidesWhenTheProductStarts) {
  struct Case {
    const char* startup;
    bool startedAtSuccess;
    bool startedByTheFinishButton;
  } cases[] = {{"none", false, false}, {"auto", true, true}, {"user", false, true}};
  int n = 0;
  for (const Case& c : cases) {
    // Marks from the previous case are removed, so each case's checks see only its own run.
    std::filesystem::remove(dir_ / "product-started.txt");
    std::filesystem::remove(dir_ / "opened.txt");
    CMainWnd& window =
        Open(Publish("1.0." + std::to_string(n++), {"--startup", c.startup, "--start-url", "http://127.0.0.1:9/help"}));
    Click(window, "defaultInstallBtn");
    ASSERT_TRUE(WaitFor([&] { return Ended(); })) << c.startup;
    ASSERT_EQ(*window.lastOutcome(), SessionOutcome::kInstalled) << c.startup;
    if (c.startedAtSuccess) {
      EXPECT_TRUE(WaitFor([&] { return platform::PathExists(dir_ / "product-started.txt"); })) << c.startup;
    }
    Click(window, "openProduceBtn");
    ASSERT_TRUE(WaitFor([&] { return Closed(); })) << c.startup;
    if (c.startedByTheFinishButton) {
      EXPECT_TRUE(WaitFor([&] { return platform::PathExists(dir_ / "product-started.txt"); })) << c.startup;
      EXPECT_TRUE(WaitFor([&] { return platform::PathExists(dir_ / "opened.txt"); })) << c.startup;
    } else {
      // A check that something did not happen has no event to wait for, so the test waits a fixed
      // time before checking.
      QTest::qWait(200);
      EXPECT_FALSE(platform::PathExists(dir_ / "product-started.txt")) << c.startup;
    }
    window_.reset();
    releaseTracker();
    // The next run installs anew over this installation.
    platform::WriteSetting("Software\\ZivovaZezi\\Vozizur", "InstallPath", "");
  }
}

TEST_F(MainWindow, TimersFromTheSetupProgramBringTheWindowForwardAndCloseIt) {
  // The setup program asks the window to come forward after 50 and to close after 300. The test
  // only waits for the close.
  CMainWnd& window = Open(Publish("1.0.0", {"--top-show", "50", "--close-after", "300"}));
  Click(window, "defaultInstallBtn");
  ASSERT_TRUE(WaitFor([&] { return Ended(); }));
  ASSERT_EQ(*window.lastOutcome(), SessionOutcome::kInstalled);
  ASSERT_TRUE(WaitFor([&] { return Closed(); }));
  EXPECT_EQ(window.result(), 1);
}

TEST_F(MainWindow, ExistingInstallationAtStartUpIsOfferedAndEachAnswerIsFollowed) {
  // All four windows use the same address. The first run stores InstallPath, and each later window
  // finds it at start-up and asks first.
  const std::string url = Publish("1.0.0");
  {
    CMainWnd& first = Open(url);
    Click(first, "defaultInstallBtn");
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    ASSERT_EQ(*first.lastOutcome(), SessionOutcome::kInstalled);
    window_.reset();
    releaseTracker();
  }
  const std::string folder = Setting("InstallPath");
  ASSERT_FALSE(folder.empty());
  // 2, its close button: the window closes.
  boxes_.Answer("closebtn", [](CMessageBoxWnd* box) { Screenshot(*box, "box-installed-path-tip"); });
  Open(url);
  ASSERT_TRUE(WaitFor([&] { return Closed(); }));
  EXPECT_EQ(boxes_.Layouts(), "InstalledPathTipWnd");
  window_.reset();
  releaseTracker();
  // 1, "打开软件": the installed product is opened and the window closes.
  boxes_.Answer("cancelBtn");
  Open(url);
  ASSERT_TRUE(WaitFor([&] { return Closed(); }));
  window_.reset();
  releaseTracker();
  // 0, "安装最新版本": installs into the existing folder.
  boxes_.Answer("okBtn");
  CMainWnd& last = Open(url);
  ASSERT_TRUE(WaitFor([&] { return Ended(); }));
  EXPECT_EQ(*last.lastOutcome(), SessionOutcome::kInstalled);
  // The last run installs into the folder stored by the first run, not into a newly chosen one.
  EXPECT_EQ(last.session()->installFolder(), folder);
  EXPECT_EQ(boxes_.Layouts(), "InstalledPathTipWnd,InstalledPathTipWnd,InstalledPathTipWnd");
}

TEST_F(MainWindow, TheFolderDialogSetsTheFolderAndCancellingItChangesNothing) {
  CMainWnd& window = Open(Publish("1.0.0"));
  Click(window, "customeBtn");
  auto* edit = window.FindControl<QLineEdit>("installDirEdit");
  const QString before = edit->text();
  const QString chosen = QString::fromStdString(dir_ / "Chosen");
  std::filesystem::create_directories(dir_ / "Chosen");
  QString title;
  // Answers the dialog once it is up: `accept` picks the folder "Chosen", else the dialog is cancelled.
  auto answer = [&](bool accept) {
    // The dialog is modal, so Click below does not return until it closes. The zero timer runs
    // inside the dialog's own event loop, and the reference captures stay valid because they are
    // used during that Click.
    QTimer::singleShot(0, [&, accept] {
      // Waits until the dialog has become the active modal widget before touching it.
      WaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      title = dialog->windowTitle();
      if (accept) {
        dialog->setDirectory(chosen);
        // The folder is both opened and selected, so accepting returns the folder itself.
        dialog->selectFile(chosen);
        static_cast<QDialog*>(dialog)->accept();
      } else {
        dialog->reject();
      }
    });
  };
  answer(false);
  Click(window, "chDirBtn");
  EXPECT_EQ(title, "选择一个文件夹");
  // Cancelling leaves the typed folder as it was.
  EXPECT_EQ(edit->text(), before);
  answer(true);
  Click(window, "chDirBtn");
  EXPECT_EQ(edit->text(), chosen);
}

TEST_F(MainWindow, RemovalOfTheOldVersionFailingIsSaidAndTheWindowCloses) {
  {
    // The installed product's uninstaller is made to fail with the given text, which matters only
    // when a later run replaces this install.
    CMainWnd& first = Open(Publish("1.0.0", {"--uninstall-fail", "文件被占用"}));
    Click(first, "defaultInstallBtn");
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    ASSERT_EQ(*first.lastOutcome(), SessionOutcome::kInstalled);
    window_.reset();
    releaseTracker();
  }
  // The prompt's "安装最新版本" runs the old version's uninstaller first, which fails.
  boxes_.Answer("okBtn");
  // The second answer closes the failure box that follows the start-up prompt. The window then
  // closes by itself.
  boxes_.Answer("okBtn", [](CMessageBoxWnd* box) { Screenshot(*box, "box-uninstall-failed"); });
  CMainWnd& window = Open(Publish("2.0.0"));
  ASSERT_TRUE(WaitFor([&] { return Ended(); }));
  EXPECT_EQ(*window.lastOutcome(), SessionOutcome::kUninstallFailed);
  ASSERT_TRUE(WaitFor([&] { return Closed(); }));
  EXPECT_EQ(boxes_.Layouts(), "InstalledPathTipWnd,MessageBox1Wnd");
  EXPECT_EQ(boxes_.seen().back().text.toStdString(), kRunningText);
  // The failed removal leaves the old version in place.
  EXPECT_EQ(ReadFile(Setting("InstallPath") + "/version.txt"), "1.0.0\n");
}

TEST_F(MainWindow, TheProductRunningAtStartUpIsSaidAndTheWindowCloses) {
  const std::string url = Publish("1.0.0");
  {
    CMainWnd& first = Open(url);
    Click(first, "defaultInstallBtn");
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    window_.reset();
    releaseTracker();
  }
  // A program of the product's name runs.
  const std::string running = dir_ / "vozizur.exe";
  // A copy of sleep under the product's executable name makes the process list show that name.
  std::filesystem::copy_file("/bin/sleep", running);
  pid_t pid = fork();
  if (pid == 0) {
    execl(running.c_str(), running.c_str(), "30", nullptr);
    // The child exits with 127 if exec fails, and never falls through into the test's own code.
    _exit(127);
  }
  // Started under the product's name (not only forked), as the installer looks for it.
  ASSERT_TRUE(WaitFor([&] { return platform::FindProcessByName("vozizur.exe") == unsigned(pid); }));
  boxes_.Answer("okBtn", [](CMessageBoxWnd* box) { Screenshot(*box, "box-product-running"); });
  Open(url);
  // The process is ended and reaped only after the window has closed, so it runs for the whole
  // check.
  ASSERT_TRUE(WaitFor([&] { return Closed(); }));
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ASSERT_EQ(boxes_.seen().size(), 1u);
  EXPECT_EQ(boxes_.seen()[0].layout, "MessageBox1Wnd");
  EXPECT_EQ(boxes_.seen()[0].text.toStdString(), kRunningText);
  EXPECT_EQ(boxes_.seen()[0].caption, "温馨提示");
}

TEST_F(MainWindow, TheLaunchMessageFromAnotherProgramReportsTheLaunchOnce) {
  Open(Publish("1.0.0"));
  // The message is sent twice, but only one downloader-start record may result.
  for (int i = 0; i < 2; ++i) {
    QLocalSocket socket;
    socket.connectToServer(LaunchMessageListener::SocketPath());
    ASSERT_TRUE(socket.waitForConnected(5000));
    // A line longer than the listener takes follows the message: the listener ends the connection when
    // it reads that line, so once the connection has ended the message before it has been read.
    socket.write("1224\n" + QByteArray(100, 'x'));
    socket.flush();
    // The test waits until the listener has dropped the connection. A new socket per round means
    // each message is read on its own connection.
    ASSERT_TRUE(WaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
  }
  Click(*window_, "defaultInstallBtn");
  ASSERT_TRUE(WaitFor([&] { return Ended(); }));
  std::vector<std::string> funnel = Funnel();
  EXPECT_EQ(std::count(funnel.begin(), funnel.end(), "下载器启动/IN"), 1);
  ASSERT_FALSE(funnel.empty());
  // The launch record comes before any record of the click that follows.
  EXPECT_EQ(funnel.front(), "下载器启动/IN");
}

}  // namespace
