// CMainWnd: the installer's wizard window, four pages of the layout "MainWnd.xml" (quick install,
// custom install, progress, finish), and the front end of an install session (core/install_session.h)
// that shows its pages, boxes, progress and timers. The session holds the checks, the run and its
// analytics; the window shows, asks and hands the user's actions and the run's events to it.
//
// Threads. The window, its controls and the session live on the window thread. The run's workers and
// the network check reach it only through PostEvent and PostNetworkCheck, which queue an event to the
// window and return. The session (and with it the orchestrator and its workers) is destroyed with the
// window, before the window's own members.
#pragma once

#include <QPointer>

#include <memory>
#include <optional>

#include "core/install_front_end.h"
#include "core/install_session.h"
#include "platform/network_status.h"
#include "toolkit/skin_frame.h"

class LaunchMessageListener;

class CMainWnd : public CSkinFrame, public InstallFrontEnd {
  Q_OBJECT
 public:
  explicit CMainWnd(SessionSettings settings,
                    SessionServices services = SessionServices::System(platform::QueryNetworkStatus));
  ~CMainWnd() override;

  // The session, from set-up on (null before Create).
  InstallSession* session() const { return session_.get(); }
  // How the last attempt ended, when one has.
  std::optional<SessionOutcome> lastOutcome() const { return lastOutcome_; }

  // InstallFrontEnd.
  void PostEvent(const InstallerEvent& event) override;
  void PostNetworkCheck(uint32_t result) override;
  void PostInstall(bool ok) override;
  BoxResult ShowBox(const SessionBox& box) override;
  InstallPage CurrentPage() override;
  void SelectPage(InstallPage page) override;
  void EnableCustomInstall(bool enabled) override;
  void ShowPhase(RunPhase, int) override {}
  void ShowProgress(const SessionProgress& progress) override;
  void ShowFinished() override;
  CustomChoices CustomPageChoices() override;
  void ScheduleForeground(uint32_t delayMs) override;
  void ScheduleClose(uint32_t delayMs) override;
  void LaunchProduct(const LaunchRequest& request) override;
  using CSkinFrame::Close;
  void Close() override { CSkinFrame::Close(1); }
  void Ended(SessionOutcome outcome) override { lastOutcome_ = outcome; }

 protected:
  void InitWindow() override;
  void Notify(const skin::SkinNotify& msg) override;
  void OnClick(const skin::SkinNotify& msg) override;
  QWidget* CreateControl(const QString& className, QWidget* parent) override;
  bool OnCloseRequest() override;
  bool event(QEvent* e) override;

 private:
  // The window's own thread: every InstallFrontEnd call but the Post* ones asserts it in debug builds.
  bool OnWindowThread() const;
  void LookUpControls();
  void FitTitleLabels();
  void OnPageChanged();
  void OnTermsChanged(QWidget* sender);
  void ChooseFolder();

  SessionSettings settings_;
  SessionServices services_;
  std::unique_ptr<InstallSession> session_;
  LaunchMessageListener* launchListener_ = nullptr;
  std::optional<SessionOutcome> lastOutcome_;
  bool askingToClose_ = false;  // the exit prompt of a close request during the download shows

  QPointer<QWidget> winCtn_, titleTabLt_, mainTabLt_, defaultInstallBtn_, customeInstallBtn_, customeBtn_;
  QPointer<QWidget> treatyBtn_, backBtn_, treatyCb_, chDirBtn_, installDirEdit_, openProduceBtn_;
  QPointer<QWidget> titleGrpCtn_, progressLb_, createDSCb_, createQSCb_, installPrg_, tipLbl_;
  QPointer<QWidget> softNameLbl_, installLogo_, progressAnLb_, finishedLbl_;
};
