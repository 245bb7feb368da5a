#include "ui/main_wnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QProgressBar>
#include <QStackedWidget>
#include <QThread>

#include "core/installer_config.h"
#include "platform/shell_open.h"
#include "toolkit/control_timer.h"
#include "toolkit/sequence_controls.h"
#include "toolkit/skin_resources.h"
#include "toolkit/skin_widgets.h"
#include "ui/launch_message_listener.h"
#include "ui/message_box_wnd.h"

namespace {

// Message 2024 of the window: one event of the run, copied for the window thread.
const QEvent::Type kInstallerEventType = QEvent::Type(QEvent::User + 1024);

class InstallerEventMessage : public QEvent {
 public:
  explicit InstallerEventMessage(InstallerEvent event) : QEvent(kInstallerEventType), event(std::move(event)) {}
  InstallerEvent event;
};

constexpr const char* kProductName = "Vozizur";
constexpr const char* kFolderDialogTitle = "选择一个文件夹";
constexpr const char* kPageBackgrounds[] = {"res\\mainWnd\\bg1.png", "res\\mainWnd\\bg2.png", "res\\mainWnd\\bg3.png",
                                            "res\\mainWnd\\bg4.png"};
// The bar's finished image, used only when the skin folder on disk has it.
constexpr const char* kFinishedBarImage = "res\\mainWnd\\installPrg3.png";
// The window's control timers: one brings it to the foreground once, the other closes it.
constexpr int kForegroundTimer = 10;
constexpr int kCloseTimer = 11;
// Long enough for the finish page to be painted before the product takes the screen.
constexpr qint64 kPumpBeforeLaunchMs = 100;

QString Q(const std::string& text) { return QString::fromStdString(text); }

void StartAnimation(QWidget* control, bool start) {
  auto* label = qobject_cast<CSequenceLabelUI*>(control);
  if (!label) return;
  if (start) {
    label->Start();
  } else {
    label->Stop();
  }
}

}  // namespace

CMainWnd::CMainWnd(SessionSettings settings, SessionServices services)
    : CSkinFrame([] {
        FrameDescriptor descriptor;
        descriptor.skinFile = QStringLiteral("MainWnd.xml");
        return descriptor;
      }()),
      settings_(std::move(settings)),
      services_(std::move(services)) {}

bool CMainWnd::OnWindowThread() const { return QThread::currentThread() == thread(); }

CMainWnd::~CMainWnd() {
  // The run's workers may post until the session is gone; they post to this window, alive until the
  // end of this destructor.
  session_.reset();
}

QWidget* CMainWnd::CreateControl(const QString& className, QWidget* parent) {
  return skin::CreateSequenceControl(className, parent);
}

void CMainWnd::InitWindow() {
  // The frame is frameless, without a maximise button and never kept on top: the toolkit's window
  // already is what the style changes of the set-up make of a Windows window.
  QIcon icon = skin::IconFromIco(skin::ReadSkinFile(QStringLiteral("logo.ico")));
  if (icon.isNull()) icon = skin::ResourceIcon(145);
  if (!icon.isNull()) setWindowIcon(icon);

  LookUpControls();
  FitTitleLabels();
  session_ = std::make_unique<InstallSession>(*this, settings_, services_);
  if (progressLb_) session_->SetProgressTextFormat(skin::UserData(progressLb_).toStdString());
  const std::string folder = session_->SetUp();
  if (installDirEdit_) skin::SetText(installDirEdit_, Q(folder));
  OnPageChanged();
  CenterWindow();

  launchListener_ = new LaunchMessageListener([this] { session_->OnLaunchMessage(); }, this);
  // Without the socket nobody can tell the installer it was launched; the installation goes on.
  launchListener_->Listen();

  if (session_->hasPreviousInstall()) session_->OfferExistingInstall();
}

void CMainWnd::LookUpControls() {
  const struct {
    QPointer<QWidget>* control;
    const char* name;
  } controls[] = {
      {&winCtn_, "winCtn"},
      {&titleTabLt_, "titleTabLt"},
      {&mainTabLt_, "mainTabLt"},
      {&defaultInstallBtn_, "defaultInstallBtn"},
      {&customeInstallBtn_, "customeInstallBtn"},
      {&customeBtn_, "customeBtn"},
      {&treatyBtn_, "treatyBtn"},
      {&backBtn_, "backBtn"},
      {&treatyCb_, "treatyCb"},
      {&chDirBtn_, "chDirBtn"},
      {&installDirEdit_, "installDirEdit"},
      {&openProduceBtn_, "openProduceBtn"},
      {&titleGrpCtn_, "titleGrpCtn"},
      {&progressLb_, "progressLb"},
      {&createDSCb_, "createDSCb"},
      {&createQSCb_, "createQSCb"},
      {&installPrg_, "installPrg"},
      {&tipLbl_, "tipLbl"},
      {&softNameLbl_, "softNameLbl"},
      {&installLogo_, "installLogo"},
      {&progressAnLb_, "progressAnLb"},
      {&finishedLbl_, "finishedLbl"},
  };
  for (const auto& c : controls) *c.control = FindControl(QString::fromLatin1(c.name));
}

void CMainWnd::FitTitleLabels() {
  const QString name = QString::fromLatin1(kProductName);
  for (const char* labelName : {"softNameLbl", "bTitleLbl1", "bTitleLbl2", "bTitleLbl3"}) {
    QWidget* label = FindControl(QString::fromLatin1(labelName));
    if (!label) continue;
    const QFontMetrics metrics(label->font());
    // A bold face may reach past its advance; the label must hold all of its ink.
    const int ink = std::max(metrics.horizontalAdvance(name), metrics.boundingRect(name).right() + 1);
    const QMargins margins = label->contentsMargins();
    label->setFixedWidth(ink + margins.left() + margins.right());
    skin::SetText(label, name);
  }
}

bool CMainWnd::event(QEvent* e) {
  if (e->type() == kInstallerEventType) {
    if (session_) session_->HandleEvent(static_cast<InstallerEventMessage*>(e)->event);
    return true;
  }
  return CSkinFrame::event(e);
}

void CMainWnd::PostEvent(const InstallerEvent& event) {
  QCoreApplication::postEvent(this, new InstallerEventMessage(event));
}

void CMainWnd::PostNetworkCheck(uint32_t result) {
  PostNotify(root(), QStringLiteral("checknet"), qint64(int32_t(result)));
}

void CMainWnd::PostInstall(bool ok) { PostNotify(root(), QStringLiteral("install"), ok ? 1 : 0); }

void CMainWnd::Notify(const skin::SkinNotify& msg) {
  if (msg.type == QLatin1String("selectchanged")) {
    OnTermsChanged(msg.sender);
  } else if (msg.type == QLatin1String("tabselect")) {
    if (msg.sender && msg.sender == mainTabLt_) OnPageChanged();
  } else if (msg.type == QLatin1String("checknet")) {
    if (session_) session_->OnNetworkChecked(uint32_t(msg.value));
  } else if (msg.type == QLatin1String("install")) {
    // The session ignores an "install" while a run is under way.
    if (session_) session_->ProceedToInstall(msg.value != 0);
  } else if (msg.type == QLatin1String("timer") && msg.sender && msg.sender == root()) {
    if (msg.value == kForegroundTimer) {
      skin::KillTimer(root(), kForegroundTimer);
      showNormal();
      raise();
      activateWindow();
    } else if (msg.value == kCloseTimer) {
      skin::KillTimer(root(), kCloseTimer);
      Close(1);
    }
  }
  CSkinFrame::Notify(msg);
}

void CMainWnd::OnTermsChanged(QWidget* sender) {
  if (!sender || !treatyCb_) return;
  const bool accepted = skin::IsSelected(treatyCb_);
  if (sender == treatyCb_) {
    if (treatyBtn_) skin::SetSelected(treatyBtn_, accepted);
    if (customeBtn_) customeBtn_->setEnabled(accepted);
    if (accepted && tipLbl_) tipLbl_->hide();
  } else if (sender == treatyBtn_ && skin::IsSelected(treatyBtn_) != accepted) {
    // The link text never shows a state of its own.
    skin::SetSelected(treatyBtn_, accepted);
  }
}

void CMainWnd::OnClick(const skin::SkinNotify& msg) {
  QWidget* sender = msg.sender;
  if (!sender) return CSkinFrame::OnClick(msg);
  if (sender == defaultInstallBtn_) {
    session_->ReportClick("立即安装");
    if (treatyCb_ && skin::IsSelected(treatyCb_)) {
      session_->StartQuickInstall();
    } else if (tipLbl_) {
      tipLbl_->show();
    }
  } else if (sender == customeBtn_) {
    session_->ReportClick("自定义安装");
    SelectPage(InstallPage::kCustomInstall);
    if (customeInstallBtn_) customeInstallBtn_->setFocus(Qt::OtherFocusReason);
  } else if (sender == treatyBtn_) {
    // A desktop without an opener shows nothing; the installation does not depend on it.
    platform::OpenUrl(TermsPageUrl());  // the maker's redirect service, a build setting
  } else if (sender == backBtn_) {
    SelectPage(InstallPage::kQuickInstall);
  } else if (sender == chDirBtn_) {
    ChooseFolder();
  } else if (sender == customeInstallBtn_) {
    session_->ReportClick("自定义安装_立即安装");
    session_->StartCustomInstall();
  } else if (sender == openProduceBtn_) {
    session_->OpenProductPressed();
  } else if (sender->objectName() == QLatin1String("closebtn")) {
    if (CurrentPage() == InstallPage::kFinish ||
        showMessageBox(this, QStringLiteral("ExitTipWnd.xml")) == BoxResult::kOk) {
      Close(1);
    }
  } else {
    CSkinFrame::OnClick(msg);
  }
}

void CMainWnd::ChooseFolder() {
  QFileDialog dialog(this, QString::fromUtf8(kFolderDialogTitle));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setObjectName(QStringLiteral("folderDialog"));
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty() || !installDirEdit_) return;
  skin::SetText(installDirEdit_, QDir::toNativeSeparators(chosen.front()));
}

bool CMainWnd::OnCloseRequest() {
  if (CurrentPage() != InstallPage::kProgress) return true;
  // While a run goes on nothing may end the window: the run would go on without anyone to follow it.
  // Only the download may be given up, after the exit prompt: nothing has been installed or removed
  // by then. A second request while the prompt shows is refused.
  if (!session_ || !session_->downloading() || askingToClose_) return false;
  askingToClose_ = true;
  bool confirmed = showMessageBox(this, QStringLiteral("ExitTipWnd.xml")) == BoxResult::kOk;
  askingToClose_ = false;
  return confirmed && session_->CancelDownload();
}

void CMainWnd::OnPageChanged() {
  auto* tabs = qobject_cast<QStackedWidget*>(mainTabLt_);
  const int page = tabs ? tabs->currentIndex() : -1;
  if (winCtn_) {
    skin::SetBkImage(winCtn_, QString::fromLatin1(kPageBackgrounds[page >= 0 && page < 4 ? page : 0]));
    winCtn_->update();
  }
  if (auto* title = qobject_cast<QStackedWidget*>(titleTabLt_)) {
    if (page < 0) {
      title->setCurrentIndex(0);
    } else if (page == int(InstallPage::kQuickInstall) || page == int(InstallPage::kCustomInstall)) {
      title->setCurrentIndex(1);
    } else if (page == int(InstallPage::kFinish)) {
      title->setCurrentIndex(2);
    }
  }
  if (page == int(InstallPage::kProgress)) StartAnimation(progressAnLb_, true);
  if (page == int(InstallPage::kFinish)) {
    StartAnimation(progressAnLb_, false);
    StartAnimation(finishedLbl_, true);
  }
  if (titleGrpCtn_) titleGrpCtn_->setVisible(page != int(InstallPage::kProgress));
  if (installLogo_) installLogo_->setVisible(page == int(InstallPage::kProgress));
  if (backBtn_) backBtn_->setVisible(page == int(InstallPage::kCustomInstall));
}

BoxResult CMainWnd::ShowBox(const SessionBox& box) {
  Q_ASSERT(OnWindowThread());
  std::optional<QString> text, caption;
  if (!box.text.empty()) text = Q(box.text);
  if (!box.caption.empty()) caption = Q(box.caption);
  return showMessageBox(this, QString::fromLatin1(BoxLayoutFile(box.kind)), text, caption);
}

InstallPage CMainWnd::CurrentPage() {
  auto* tabs = qobject_cast<QStackedWidget*>(mainTabLt_);
  const int index = tabs ? tabs->currentIndex() : 0;
  return index >= 0 && index <= int(InstallPage::kFinish) ? InstallPage(index) : InstallPage::kQuickInstall;
}

void CMainWnd::SelectPage(InstallPage page) {
  Q_ASSERT(OnWindowThread());
  auto* tabs = qobject_cast<QStackedWidget*>(mainTabLt_);
  if (!tabs) return OnPageChanged();
  // Selecting the page that shows raises no change; the page's settings are applied all the same.
  if (tabs->currentIndex() == int(page)) return OnPageChanged();
  tabs->setCurrentIndex(int(page));
}

void CMainWnd::EnableCustomInstall(bool enabled) {
  Q_ASSERT(OnWindowThread());
  if (customeInstallBtn_) customeInstallBtn_->setEnabled(enabled);
}

void CMainWnd::ShowProgress(const SessionProgress& progress) {
  Q_ASSERT(OnWindowThread());
  if (progressLb_) skin::SetText(progressLb_, Q(progress.text));
  if (auto* bar = qobject_cast<QProgressBar*>(installPrg_)) bar->setValue(std::clamp(progress.percent, 0, 100));
}

void CMainWnd::ShowFinished() {
  Q_ASSERT(OnWindowThread());
  auto* bar = qobject_cast<QProgressBar*>(installPrg_);
  if (bar) bar->setValue(100);
  const QString finishedImage = QString::fromLatin1(kFinishedBarImage);
  QString onDisk = skin::ResourceFolder() + finishedImage;
  onDisk.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (bar && QFileInfo::exists(onDisk)) {
    bar->setProperty("foreimage", finishedImage);
    bar->update();
  }
  if (softNameLbl_) {
    skin::SetText(softNameLbl_, QString::fromLatin1(kProductName));
    softNameLbl_->show();
  }
}

CustomChoices CMainWnd::CustomPageChoices() {
  Q_ASSERT(OnWindowThread());
  CustomChoices choices;
  if (installDirEdit_) choices.typedFolder = skin::Text(installDirEdit_).toStdString();
  if (createDSCb_) choices.desktopShortcut = skin::IsSelected(createDSCb_);
  if (createQSCb_) choices.quickLaunch = skin::IsSelected(createQSCb_);
  return choices;
}

void CMainWnd::ScheduleForeground(uint32_t delayMs) {
  Q_ASSERT(OnWindowThread());
  if (root()) skin::SetTimer(root(), kForegroundTimer, delayMs);
}

void CMainWnd::ScheduleClose(uint32_t delayMs) {
  Q_ASSERT(OnWindowThread());
  if (root()) skin::SetTimer(root(), kCloseTimer, delayMs);
}

void CMainWnd::LaunchProduct(const LaunchRequest& request) {
  Q_ASSERT(OnWindowThread());
  // Neither a missing opener nor a product that does not start ends the installer's work: the
  // installation is done.
  if (!request.pageUrl.empty()) platform::OpenUrl(request.pageUrl);
  if (request.exePath.empty()) return;
  QElapsedTimer pumping;
  pumping.start();
  while (pumping.elapsed() < kPumpBeforeLaunchMs && isVisible()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  platform::StartDetached(request.exePath, request.workingFolder);
}
