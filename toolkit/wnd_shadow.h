// The drop shadow of a frameless window: a translucent window that no window manager frames, stacks
// or activates, that takes neither focus nor clicks, placed around its owner and right below it and
// kept in step with the owner's moves, size changes, minimising and maximising, showing and hiding.
// Where a client cannot place its windows (Wayland) there is none: the frame draws its shadow inside
// its own surface (CSkinFrame). Window thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "toolkit/shadow_bitmap.h"

namespace skin {

// What the platform can do, asked of Qt's platform plugin (never of the environment).
// True on X11 (Qt's xcb platform).
bool IsX11();
// True when a client may place its own windows, so that a separate shadow window can follow its
// owner; a Wayland compositor places every window itself.
bool WindowsPlaceOtherWindows();
// True when the display can show per-pixel alpha (on the X screen of `window`, when given). An X server
// without a compositing manager cannot, and a shadow there would be a black box.
bool DisplayShowsTranslucentWindows(const QWidget* window = nullptr);

}  // namespace skin

class CWndShadow : public QObject {
  Q_OBJECT
 public:
  CWndShadow();
  ~CWndShadow() override;

  // Puts the shadow under `owner` (a top-level widget that outlives the shadow window's use). Does
  // nothing where the display cannot show translucent windows or a client cannot place its windows;
  // false then.
  bool Create(QWidget* owner);

  // Setters return false and change nothing for a value outside its range: darkness 0..255,
  // sharpness 0..20, size and each offset -20..20. A shown shadow is redrawn at once.
  bool SetSize(int size);
  bool SetSharpness(unsigned sharpness);
  bool SetDarkness(unsigned darkness);
  bool SetPosition(int x, int y);
  // 0x00BBGGRR; the top byte is ignored.
  bool SetColor(std::uint32_t color);

  const skin::ShadowParams& params() const { return params_; }
  // The shadow window (null before Create or without a compositor); tests look at it.
  QWidget* window() const { return shadow_; }
  // The owner's shape as one span per row, from its mask; empty when it has none.
  static std::vector<skin::ShadowSpan> OwnerSpans(const QWidget* owner);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  enum Status { Enabled = 1, Shown = 2, OwnerShown = 4 };
  void Redraw();
  void Place();
  void ShowShadow();
  void HideShadow();
  void StackBelowOwner();

  QPointer<QWidget> owner_;
  QPointer<QWidget> shadow_;
  skin::ShadowParams params_;
  int status_ = 0;
  QSize lastSize_;
  bool updatePending_ = false;
  // The owner was shown: the shadow follows once the owner has painted itself.
  bool showAfterPaint_ = false;
  void ShowAfterOwnersPaint();
  // What the shown picture was made from.
  QSize drawnSize_;
  std::vector<skin::ShadowSpan> drawnSpans_;
  skin::ShadowParams drawnParams_;
  QPoint drawnOffset_;
};
