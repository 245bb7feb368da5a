#include "toolkit/wnd_shadow.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <cstring>

using skin::MakeShadowBitmap;
using skin::ShadowBitmap;
using skin::ShadowParams;
using skin::ShadowSpan;

namespace {

class ShadowWindow : public QWidget {
 public:
  explicit ShadowWindow(QWidget* owner)
      : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("SkinShadowWnd"));
  }
  QImage picture;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(0, 0, picture);
  }
};

bool SameParams(const ShadowParams& a, const ShadowParams& b) {
  return a.darkness == b.darkness && a.sharpness == b.sharpness && a.size == b.size && a.xOffset == b.xOffset &&
         a.yOffset == b.yOffset && a.color == b.color;
}

bool X11HasCompositor() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* c = x11->connection();
  // A compositing manager owns the selection _NET_WM_CM_S<screen>.
  int screen = 0;
  if (const char* display = qgetenv("DISPLAY").constData()) {
    const char* dot = std::strrchr(display, '.');
    if (dot && std::strchr(display, ':') < dot) screen = std::atoi(dot + 1);
  }
  QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
  if (!atom) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
  bool composited = owner && owner->owner != XCB_NONE;
  free(owner);
  free(atom);
  return composited;
}

}  // namespace

bool skin::DisplayShowsTranslucentWindows() {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) return X11HasCompositor();
  // Wayland always composites; the offscreen and other plugins keep alpha in their buffers.
  return true;
}

CWndShadow::CWndShadow() = default;

CWndShadow::~CWndShadow() {
  if (owner_) owner_->removeEventFilter(this);
  delete shadow_.data();
}

bool CWndShadow::Create(QWidget* owner) {
  if (!owner || shadow_ || !skin::DisplayShowsTranslucentWindows()) return false;
  owner_ = owner;
  shadow_ = new ShadowWindow(owner);
  status_ = Enabled;
  if (owner->isVisible()) {
    status_ |= OwnerShown;
    if (!(owner->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
      status_ |= Shown;
      Redraw();
      shadow_->show();
    }
  }
  lastSize_ = owner->size();
  owner->installEventFilter(this);
  return true;
}

bool CWndShadow::SetSize(int size) {
  if (size < -20 || size > 20) return false;
  params_.size = std::int8_t(size);
  if (status_ & Shown) Redraw();
  return true;
}

bool CWndShadow::SetSharpness(unsigned sharpness) {
  if (sharpness > 20) return false;
  params_.sharpness = std::uint8_t(sharpness);
  if (status_ & Shown) Redraw();
  return true;
}

bool CWndShadow::SetDarkness(unsigned darkness) {
  if (darkness > 255) return false;
  params_.darkness = std::uint8_t(darkness);
  if (status_ & Shown) Redraw();
  return true;
}

bool CWndShadow::SetPosition(int x, int y) {
  if (x < -20 || x > 20 || y < -20 || y > 20) return false;
  params_.xOffset = std::int8_t(x);
  params_.yOffset = std::int8_t(y);
  if (status_ & Shown) Redraw();
  return true;
}

bool CWndShadow::SetColor(std::uint32_t color) {
  params_.color = color;
  if (status_ & Shown) Redraw();
  return true;
}

std::vector<ShadowSpan> CWndShadow::OwnerSpans(const QWidget* owner) {
  QRegion shape = owner->mask();
  if (shape.isEmpty()) return {};
  const int w = owner->width(), h = owner->height();
  std::vector<ShadowSpan> spans(std::size_t(h), ShadowSpan{w, 0});
  for (int y = 0; y < h; ++y) {
    QRect row = (shape & QRect(0, y, w, 1)).boundingRect();
    if (!row.isEmpty()) spans[std::size_t(y)] = {row.left(), row.right() + 1};
  }
  return spans;
}

void CWndShadow::Redraw() {
  auto* window = static_cast<ShadowWindow*>(shadow_.data());
  if (!window || !owner_) return;
  const QSize size = owner_->size();
  std::vector<ShadowSpan> spans = OwnerSpans(owner_);
  const QPoint origin = owner_->frameGeometry().topLeft();
  // Activation and the end of a move redraw too; the picture only changes with the owner's shape or
  // the parameters, and computing it takes milliseconds.
  if (!window->picture.isNull() && size == drawnSize_ && spans == drawnSpans_ && SameParams(params_, drawnParams_)) {
    window->move(origin + drawnOffset_);
    return;
  }
  ShadowBitmap bitmap = MakeShadowBitmap(params_, size.width(), size.height(), spans);
  QImage image(bitmap.width, bitmap.height, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < bitmap.height; ++y) {
    std::memcpy(image.scanLine(y), bitmap.pixels.data() + std::size_t(y) * std::size_t(bitmap.width),
                std::size_t(bitmap.width) * 4);
  }
  window->picture = image;
  drawnSize_ = size;
  drawnSpans_ = std::move(spans);
  drawnParams_ = params_;
  drawnOffset_ = QPoint(bitmap.x, bitmap.y);
  window->setGeometry(QRect(origin + drawnOffset_, image.size()));
  window->update();
}

void CWndShadow::ShowAfterOwnersPaint() {
  if (!owner_ || !(status_ & OwnerShown) || (status_ & Shown) || !owner_->isVisible()) return;
  if (owner_->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) return;
  Redraw();
  ShowShadow();
}

void CWndShadow::Place() {
  if (!shadow_ || !owner_) return;
  shadow_->move(owner_->frameGeometry().topLeft() +
                QPoint(params_.xOffset - params_.size, params_.yOffset - params_.size));
}

void CWndShadow::ShowShadow() {
  if (!shadow_) return;
  status_ |= Shown;
  shadow_->show();
}

void CWndShadow::HideShadow() {
  if (!shadow_) return;
  status_ &= ~Shown;
  shadow_->hide();
}

bool CWndShadow::eventFilter(QObject* watched, QEvent* e) {
  if (watched != owner_ || !shadow_) return QObject::eventFilter(watched, e);
  const bool minOrMax = owner_->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized);
  switch (e->type()) {
    case QEvent::Move:
      if (status_ & Shown) Place();
      break;
    case QEvent::Resize:
      if (!(status_ & Enabled)) break;
      if (minOrMax) {
        HideShadow();
      } else if (owner_->isVisible()) {
        const QSize now = owner_->size();
        if (now.width() <= lastSize_.width() && now.height() <= lastSize_.height()) {
          Redraw();
        } else {
          updatePending_ = true;
        }
        if (!(status_ & Shown)) ShowShadow();
      }
      lastSize_ = owner_->size();
      break;
    case QEvent::WindowStateChange:
      if (!(status_ & Enabled)) break;
      if (minOrMax) {
        HideShadow();
      } else if (owner_->isVisible() && !(status_ & Shown)) {
        Redraw();
        ShowShadow();
      }
      break;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      if (status_ & Shown) Redraw();
      break;
    case QEvent::Paint:
      if (showAfterPaint_) {
        showAfterPaint_ = false;
        // Queued: the owner's paint is being delivered, and is on the screen once it returns.
        QTimer::singleShot(0, this, &CWndShadow::ShowAfterOwnersPaint);
      }
      if (updatePending_) {
        updatePending_ = false;
        Redraw();
      }
      break;
    case QEvent::Show:
      if ((status_ & Enabled) && !(status_ & OwnerShown)) {
        status_ |= OwnerShown;
        // The picture takes milliseconds to make; the owner's first picture comes first.
        if (!minOrMax) showAfterPaint_ = true;
      }
      break;
    case QEvent::Hide:
      if (status_ & Enabled) {
        HideShadow();
        showAfterPaint_ = false;
        status_ &= ~OwnerShown;
      }
      break;
    default: break;
  }
  return QObject::eventFilter(watched, e);
}
