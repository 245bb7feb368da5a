// CMessageBoxWnd and showMessageBox: every question and notice of the installer, a small modal box of
// its own layout owned by the main window. Window thread only.
#pragma once

#include <QPointer>
#include <QString>

#include <optional>

#include "core/install_front_end.h"
#include "toolkit/skin_frame.h"

class CMessageBoxWnd : public CSkinFrame {
  Q_OBJECT
 public:
  // The result (a BoxResult) starts as kClosed; each click overwrites it.
  CMessageBoxWnd(FrameDescriptor descriptor, QWidget* owner);

  // The layout's text and caption labels, when it has them (null otherwise).
  QWidget* textLabel() const { return textLbl_; }
  QWidget* captionLabel() const { return captionLbl_; }

 protected:
  void InitWindow() override;
  void OnClick(const skin::SkinNotify& msg) override;

 private:
  QPointer<QWidget> okBtn_;
  QPointer<QWidget> cancelBtn_;
  QPointer<QWidget> textLbl_;
  QPointer<QWidget> captionLbl_;
};

// The window text of every box.
inline constexpr const char* kMessageBoxTitle = "消息框";

// The layout file that draws a session's box of `kind`.
const char* BoxLayoutFile(BoxKind kind);

// Shows the box of layout `skinFile` ("MessageBox1Wnd.xml", ...) modally over `owner` (which is blocked
// meanwhile; posted events keep arriving) and returns its result once it has closed. A given text or
// caption replaces the layout's own where it has a text or caption label. A box that cannot be built
// returns kClosed.
BoxResult showMessageBox(QWidget* owner, const QString& skinFile, const std::optional<QString>& text = std::nullopt,
                         const std::optional<QString>& caption = std::nullopt);
