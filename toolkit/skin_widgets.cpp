/*
 * Implements the skin controls declared in skin_widgets.h, plus the skin:: helpers that read and
 * write their common state. Each control's event() passes dynamic property changes to
 * HandleProperty and then forwards the event to its Qt base class. HandleProperty repaints the
 * control and pushes `textcolor` into the palette and `textpadding` into a line edit's margins.
 * Each paintEvent chooses the image and colour for the current state from an ordered list of
 * property names, using FirstImage and FirstColor. Buttons and check boxes remember whether focus
 * came from the keyboard, so the focus ring shows only in that case.
 */
#include "toolkit/skin_widgets.h"

#include <QDynamicPropertyChangeEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStackedWidget>

#include "toolkit/skin_resources.h"

namespace {

const QColor kFocusRing(0x16, 0x75, 0xFE);

// An unset property yields an empty QString, which ParseColor turns into an invalid colour.
QString Prop(const QWidget* w, const char* name) { return w->property(name).toString(); }

// The picture for the screen the control is on: its "@2x" picture on a high-density screen.
QImage ImageProp(const QWidget* w, const char* name) { return skin::Image(Prop(w, name), w->devicePixelRatioF()); }

// drawImage with a target rectangle scales the whole image to fill `r`, without keeping its aspect
// ratio.
void DrawStretched(QPainter& p, const QRect& r, const QImage& image) {
  if (!image.isNull()) p.drawImage(r, image);
}

// The first of the named images that exists; a null image when none does.
QImage FirstImage(const QWidget* w, std::initializer_list<const char*> names) {
  // The list order is the precedence. For example, a disabled button with no `disabledimage` falls
  // through to `normalimage`.
  for (const char* name : names) {
    QImage image = ImageProp(w, name);
    if (!image.isNull()) return image;
  }
  return QImage();
}

// Same fallback scheme as FirstImage, applied to colours; a property whose text does not parse is
// skipped.
QColor FirstColor(const QWidget* w, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    QColor c = skin::ParseColor(Prop(w, name));
    if (c.isValid()) return c;
  }
  return QColor();
}

// Any change of a skin property repaints; `textcolor` also becomes the palette's text colour, so
// that QLabel and QLineEdit draw with it.
bool HandleProperty(QWidget* w, QEvent* e, QPalette::ColorRole textRole) {
  // The caller's own handling still runs, because every caller in this file forwards the event to
  // its base class whatever this returns.
  if (e->type() != QEvent::DynamicPropertyChange) return false;
  auto* change = static_cast<QDynamicPropertyChangeEvent*>(e);
  if (change->propertyName() == "textcolor") {
    QColor c = skin::ParseColor(Prop(w, "textcolor"));
    if (c.isValid()) {
      QPalette pal = w->palette();
      pal.setColor(textRole, c);
      w->setPalette(pal);
    }
  } else if (change->propertyName() == "textpadding") {
    // Only line edits take `textpadding` here; SkinCheckBox reads that property at paint time
    // instead.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      int pad = w->property("textpadding").toInt();
      edit->setTextMargins(pad, 0, pad, 0);
    }
  }
  // Repaints after any dynamic property change, including properties this file never reads.
  w->update();
  return true;
}

// The ring is drawn, never scaled from a picture: an accent line with a white one inside it, so that
// it shows on white controls and on the accent-filled buttons alike, at any device pixel ratio.
void DrawFocusRing(QPainter& p, const QRect& r) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kFocusRing, 1.5));
  // Both pens are 1.5 px wide. The outer one is centred 1 px in, covering 0.25 to 1.75; the inner
  // one is centred 2.5 px in, covering 1.75 to 3.25. The two lines therefore touch without
  // overlapping.
  p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 4, 4);
  p.setPen(QPen(Qt::white, 1.5));
  p.drawRoundedRect(QRectF(r).adjusted(2.5, 2.5, -2.5, -2.5), 3, 3);
  p.restore();
}

// Mouse clicks and programmatic focus changes return false here, so they never show the ring.
bool IsKeyboardReason(Qt::FocusReason reason) {
  return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

}  // namespace

SkinContainer::SkinContainer(QWidget* parent) : QWidget(parent) {}

bool SkinContainer::event(QEvent* e) {
  HandleProperty(this, e, QPalette::WindowText);
  return QWidget::event(e);
}

void SkinContainer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor bk = skin::ParseColor(Prop(this, "bkcolor"));
  // The colour is filled first, so transparent parts of `bkimage` show it.
  if (bk.isValid()) p.fillRect(rect(), bk);
  DrawStretched(p, rect(), ImageProp(this, "bkimage"));
}

SkinLabel::SkinLabel(QWidget* parent) : QLabel(parent) {}

bool SkinLabel::event(QEvent* e) {
  HandleProperty(this, e, QPalette::WindowText);
  return QLabel::event(e);
}

void SkinLabel::paintEvent(QPaintEvent* e) {
  {
    QPainter p(this);
    QColor bk = skin::ParseColor(Prop(this, "bkcolor"));
    if (bk.isValid()) p.fillRect(rect(), bk);
    DrawStretched(p, rect(), ImageProp(this, "bkimage"));
  }
  QLabel::paintEvent(e);
}

SkinButton::SkinButton(QWidget* parent) : QPushButton(parent) {
  // WA_Hover makes the widget repaint on hover enter and leave, so the hot state updates.
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFlat(true);
}

bool SkinButton::event(QEvent* e) {
  HandleProperty(this, e, QPalette::ButtonText);
  // Clearing the flag on focus-out means a later mouse-given focus starts without a ring.
  if (e->type() == QEvent::FocusOut) keyboardFocus_ = false;
  return QPushButton::event(e);
}

void SkinButton::focusInEvent(QFocusEvent* e) {
  keyboardFocus_ = IsKeyboardReason(e->reason());
  QPushButton::focusInEvent(e);
}

void SkinButton::keyPressEvent(QKeyEvent* e) {
  // A push button outside a dialog ignores Enter; ours act on it as on Space.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & ~Qt::KeypadModifier) == 0 &&
      isEnabled()) {
    keyboardFocus_ = true;
    click();
    e->accept();
    return;
  }
  QPushButton::keyPressEvent(e);
}

void SkinButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  bool hot = underMouse() && isEnabled();
  if (!isEnabled()) {
    // State precedence is disabled, then pressed, then hot, then normal; `hot` already requires
    // the button to be enabled.
    DrawStretched(p, rect(), FirstImage(this, {"disabledimage", "normalimage"}));
  } else if (isDown()) {
    DrawStretched(p, rect(), FirstImage(this, {"pushedimage", "normalimage"}));
  } else if (hot) {
    DrawStretched(p, rect(), FirstImage(this, {"hotimage", "normalimage"}));
  } else {
    DrawStretched(p, rect(), FirstImage(this, {"normalimage"}));
  }
  if (!text().isEmpty()) {
    // A pressed button tries `hottextcolor` before falling back to `textcolor`.
    QColor c = !isEnabled() ? FirstColor(this, {"disabledtextcolor", "textcolor"})
               : isDown()   ? FirstColor(this, {"pushedtextcolor", "hottextcolor", "textcolor"})
               : hot        ? FirstColor(this, {"hottextcolor", "textcolor"})
                            : FirstColor(this, {"textcolor"});
    // When the control is disabled, the palette fallback uses the Disabled colour group.
    if (!c.isValid()) c = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    p.setPen(c);
    // The hot font applies only after setHotFont has been called.
    p.setFont(hot && hotFont_ ? *hotFont_ : font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
  }
  if (hasFocus() && keyboardFocus_) DrawFocusRing(p, rect());
}

SkinCheckBox::SkinCheckBox(QWidget* parent) : QCheckBox(parent) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
}

bool SkinCheckBox::event(QEvent* e) {
  HandleProperty(this, e, QPalette::WindowText);
  if (e->type() == QEvent::FocusOut) keyboardFocus_ = false;
  return QCheckBox::event(e);
}

void SkinCheckBox::focusInEvent(QFocusEvent* e) {
  keyboardFocus_ = IsKeyboardReason(e->reason());
  QCheckBox::focusInEvent(e);
}

// The whole rectangle counts as the button, so clicks on the text or padding also toggle it.
bool SkinCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void SkinCheckBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  bool hot = underMouse() && isEnabled();
  bool on = isChecked();
  // Checked states fall back to `selectednormalimage`. A disabled, checked box falls further, to
  // the unchecked images.
  const QImage image =
      !isEnabled()
          ? (on ? FirstImage(this, {"selecteddisabledimage", "selectednormalimage", "disabledimage", "normalimage"})
                : FirstImage(this, {"disabledimage", "normalimage"}))
      : isDown() ? (on ? FirstImage(this, {"selectedpushedimage", "selectednormalimage"})
                       : FirstImage(this, {"pushedimage", "normalimage"}))
      : hot      ? (on ? FirstImage(this, {"selectedhotimage", "selectednormalimage"})
                       : FirstImage(this, {"hotimage", "normalimage"}))
                 : (on ? FirstImage(this, {"selectednormalimage"}) : FirstImage(this, {"normalimage"}));
  if (!image.isNull()) {
    // deviceIndependentSize divides by the image's pixel ratio. A 32×32 px "@2x" image counts as
    // 16×16, so in a 24 px tall box it is drawn at y = 4.
    QSizeF size = image.deviceIndependentSize();
    p.drawImage(QPointF(0, (height() - size.height()) / 2.0), image);
  }
  if (!text().isEmpty()) {
    // Unlike SkinButton, a pressed check box has no text colour of its own.
    QColor c = !isEnabled() ? FirstColor(this, {"disabledtextcolor", "textcolor"})
               : hot        ? FirstColor(this, {"hottextcolor", "textcolor"})
                            : FirstColor(this, {"textcolor"});
    if (!c.isValid()) c = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    p.setPen(c);
    p.setFont(hot && hotFont_ ? *hotFont_ : font());
    int pad = property("textpadding").toInt();
    QRect textRect = rect().adjusted(pad, 0, 0, 0);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
    // The ring goes round the text, clear of the box image.
    if (hasFocus() && keyboardFocus_) {
      int advance = QFontMetrics(p.font()).horizontalAdvance(text());
      // The ring spans the text plus 3 px on each side. For example, pad 20 and advance 50 give x
      // = 17 and width 56. The intersection keeps the ring inside the widget.
      DrawFocusRing(p, QRect(pad - 3, 0, advance + 6, height()).intersected(rect()));
    }
  } else if (hasFocus() && keyboardFocus_) {
    DrawFocusRing(p, rect());
  }
}

SkinEdit::SkinEdit(QWidget* parent) : QLineEdit(parent) {
  setAttribute(Qt::WA_Hover);
  setFrame(false);
  QPalette pal = palette();
  // A transparent Base lets the state image, painted before QLineEdit::paintEvent, show through
  // the text area.
  pal.setColor(QPalette::Base, Qt::transparent);
  setPalette(pal);
}

bool SkinEdit::event(QEvent* e) {
  HandleProperty(this, e, QPalette::Text);
  return QLineEdit::event(e);
}

void SkinEdit::paintEvent(QPaintEvent* e) {
  {
    QPainter p(this);
    // Focus beats hover, and a focused edit without `focusedimage` uses `hotimage`.
    const QImage image = !isEnabled()   ? FirstImage(this, {"disabledimage", "normalimage"})
                         : hasFocus()   ? FirstImage(this, {"focusedimage", "hotimage", "normalimage"})
                         : underMouse() ? FirstImage(this, {"hotimage", "normalimage"})
                                        : FirstImage(this, {"normalimage"});
    DrawStretched(p, rect(), image);
  }
  QLineEdit::paintEvent(e);
}

SkinProgress::SkinProgress(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
}

bool SkinProgress::event(QEvent* e) {
  HandleProperty(this, e, QPalette::WindowText);
  return QProgressBar::event(e);
}

void SkinProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  DrawStretched(p, rect(), ImageProp(this, "bkimage"));
  int span = maximum() - minimum();
  // A range with no span draws only the track.
  if (span <= 0) return;
  // qBound clamps out-of-range values. For example, value 37 on 0..100 with width 200 gives 0.37 ×
  // 200 + 0.5, truncated to 74 px of fill.
  double fraction = double(qBound(minimum(), value(), maximum()) - minimum()) / span;
  int filled = int(width() * fraction + 0.5);
  if (filled <= 0) return;
  // The fill image is stretched over the whole bar and then clipped, so it keeps its full-bar
  // scale instead of being squeezed into the filled part.
  p.setClipRect(0, 0, filled, height());
  DrawStretched(p, rect(), ImageProp(this, "foreimage"));
}

namespace skin {

// The checks run in order. Any other widget falls back to its "text" property, and a null control
// gives an empty string.
QString Text(const QWidget* control) {
  if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  return control ? control->property("text").toString() : QString();
}

// A widget of any other class stores the text as its "text" property and is repainted; a null
// control is ignored.
void SetText(QWidget* control, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(text);
  } else if (control) {
    control->setProperty("text", text);
    control->update();
  }
}

bool IsSelected(const QWidget* control) {
  auto* button = qobject_cast<const QAbstractButton*>(control);
  return button && button->isChecked();
}

// A widget that is not an QAbstractButton is left as it is.
void SetSelected(QWidget* control, bool selected, bool notify) {
  auto* button = qobject_cast<QAbstractButton*>(control);
  if (!button) return;
  std::optional<QSignalBlocker> quiet;
  // The blocker exists only when `notify` is false, and it suppresses the button's signals until
  // the function returns.
  if (!notify) quiet.emplace(button);
  button->setChecked(selected);
  if (!notify) button->update();
}

QString BkImage(const QWidget* control) { return control ? Prop(control, "bkimage") : QString(); }

void SetBkImage(QWidget* control, const QString& path) {
  if (control) control->setProperty("bkimage", path);
}

QString UserData(const QWidget* control) { return control ? Prop(control, "userdata") : QString(); }

QColor ParseColor(const QString& text) {
  QString t = text.trimmed();
  // Only "#RRGGBB" and "#AARRGGBB" pass, after trimming. Colour names and short forms such as
  // "#RGB", which QColor::fromString would accept, come back invalid.
  if (!t.startsWith(QLatin1Char('#')) || (t.size() != 7 && t.size() != 9)) return QColor();
  return QColor::fromString(t);
}

}  // namespace skin
