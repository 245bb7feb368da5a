// The drop shadow of a frameless window: a translucent tool window that never takes activation,
// focus or clicks, placed around its owner and kept in step with the owner's moves, size changes,
// minimising and maximising, showing and hiding. Window thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "toolkit/shadow_bitmap.h"

// True when the display can show per-pixel alpha. An X server without a compositing manager cannot,
// and a shadow there would be a black box.
namespace skin {

bool DisplayShowsTranslucentWindows();

}  // namespace skin

class CWndShadow : public QObject {
  Q_OBJECT
 public:
  CWndShadow();
  ~CWndShadow() override;

  // Puts the shadow under `owner` (a top-level widget that outlives the shadow window's use). Does
  // nothing where the display cannot show translucent windows; false then.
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
