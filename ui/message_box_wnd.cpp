#include "ui/message_box_wnd.h"

#include <QPointer>
#include <QThread>

#include "toolkit/skin_widgets.h"

namespace {

FrameDescriptor BoxDescriptor(const QString& skinFile) {
  FrameDescriptor descriptor;
  descriptor.skinFile = skinFile;
  return descriptor;
}

}  // namespace

CMessageBoxWnd::CMessageBoxWnd(FrameDescriptor descriptor, QWidget* owner) : CSkinFrame(std::move(descriptor), owner) {
  setResult(int(BoxResult::kClosed));
}

void CMessageBoxWnd::InitWindow() {
  okBtn_ = FindControl(QStringLiteral("okBtn"));
  cancelBtn_ = FindControl(QStringLiteral("cancelBtn"));
  textLbl_ = FindControl(QStringLiteral("textLbl"));
  captionLbl_ = FindControl(QStringLiteral("captionLbl"));
}

void CMessageBoxWnd::OnClick(const skin::SkinNotify& msg) {
  if (msg.sender && msg.sender == okBtn_) {
    Close(int(BoxResult::kOk));
  } else if (msg.sender && msg.sender == cancelBtn_) {
    Close(int(BoxResult::kClosed));
  } else {
    CSkinFrame::OnClick(msg);
    setResult(int(BoxResult::kOther));
  }
}

const char* BoxLayoutFile(BoxKind kind) {
  switch (kind) {
    case BoxKind::kAcknowledge: return "MessageBox1Wnd.xml";
    case BoxKind::kNotice: return "MessageBox2Wnd.xml";
    case BoxKind::kRetryDownload: return "NetworkTipWnd.xml";
    case BoxKind::kInstallOrOpen: return "InstalledPathTipWnd.xml";
  }
  return "MessageBox1Wnd.xml";
}

BoxResult showMessageBox(QWidget* owner, const QString& skinFile, const std::optional<QString>& text,
                         const std::optional<QString>& caption) {
  Q_ASSERT(!owner || QThread::currentThread() == owner->thread());
  // The box may outlive a click on its owner's close path; a guarded pointer keeps the clean-up safe.
  QPointer<CMessageBoxWnd> box = new CMessageBoxWnd(BoxDescriptor(skinFile), owner);
  if (!box->Create(QString::fromUtf8(kMessageBoxTitle))) {
    delete box;
    return BoxResult::kClosed;
  }
  if (text && box->textLabel()) skin::SetText(box->textLabel(), *text);
  if (caption && box->captionLabel()) skin::SetText(box->captionLabel(), *caption);
  box->CenterWindow();
  const int result = box->ShowModal();
  delete box;
  switch (result) {
    case int(BoxResult::kOk): return BoxResult::kOk;
    case int(BoxResult::kOther): return BoxResult::kOther;
    default: return BoxResult::kClosed;
  }
}
