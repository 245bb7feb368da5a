// The skin's controls. Each is the Qt widget a user and the accessibility interface expect (a
// button is a QPushButton, a check box a checkable QCheckBox, ...) and paints itself from the images
// and colours its layout gives as dynamic properties (all lower case):
//   images: paths as the package stores or the program names them ("res\mainWnd\bg1.png");
//   colours: "#RRGGBB" or "#AARRGGBB"; fonts: `fontid` / `hotfontid`, ids of the window's fonts.
// A property may change at any time; the control repaints. A missing image draws nothing.
#pragma once

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <optional>

// A plain area: `bkcolor` filled, then `bkimage` stretched, behind its children.
class SkinContainer : public QWidget {
  Q_OBJECT
 public:
  explicit SkinContainer(QWidget* parent = nullptr);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
};

// A label: `bkimage` stretched behind the text, `textcolor`; alignment and word wrap are QLabel's.
class SkinLabel : public QLabel {
  Q_OBJECT
 public:
  explicit SkinLabel(QWidget* parent = nullptr);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
};

// A push button drawn from `normalimage`, `hotimage`, `pushedimage`, `disabledimage` (stretched; a
// state without its image shows `normalimage`), text centred in `textcolor`, `hottextcolor`,
// `pushedtextcolor` or `disabledtextcolor`, in the hot font while the pointer is over it. With the
// keyboard's focus it shows a focus ring, and Space, Enter and Return click it.
class SkinButton : public QPushButton {
  Q_OBJECT
 public:
  explicit SkinButton(QWidget* parent = nullptr);
  void setHotFont(const QFont& font) { hotFont_ = font; }

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::optional<QFont> hotFont_;
  bool keyboardFocus_ = false;
};

// A check box: the state image (the `selected…` set while checked) at the left edge at its natural
// size, vertically centred, the text from `textpadding` px. Without images it is plain text, as the
// installer uses for its licence link. The whole rectangle takes clicks.
class SkinCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit SkinCheckBox(QWidget* parent = nullptr);
  void setHotFont(const QFont& font) { hotFont_ = font; }

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  bool hitButton(const QPoint& pos) const override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  std::optional<QFont> hotFont_;
  bool keyboardFocus_ = false;
};

// A line edit over `normalimage`, `hotimage`, `focusedimage` or `disabledimage` (stretched), text in
// `textcolor` with `textpadding` px of margin at both ends.
class SkinEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit SkinEdit(QWidget* parent = nullptr);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
};

// A progress bar: `bkimage` as the track, `foreimage` as the fill, both stretched to the whole bar,
// the fill cut at the value. Range 0..100, no text.
class SkinProgress : public QProgressBar {
  Q_OBJECT
 public:
  explicit SkinProgress(QWidget* parent = nullptr);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
};

namespace skin {

// The controls' common state, whatever their class. Window thread only.
QString Text(const QWidget* control);
void SetText(QWidget* control, const QString& text);
bool IsSelected(const QWidget* control);
// Checks or unchecks a check box; with `notify` its window gets "selectchanged" when the state changed.
void SetSelected(QWidget* control, bool selected, bool notify = true);
// The background image (`bkimage`) of a container, label or progress track.
QString BkImage(const QWidget* control);
void SetBkImage(QWidget* control, const QString& path);
// The string the layout or the program attached to the control (`userdata`).
QString UserData(const QWidget* control);

// A colour as layouts write it: "#RRGGBB" or "#AARRGGBB"; invalid when empty or malformed.
QColor ParseColor(const QString& text);

}  // namespace skin
