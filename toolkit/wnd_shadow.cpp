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

// The shadow's own window. A window manager must neither frame it nor stack it nor give it focus: a
// frame around it would sit over the owner and take the owner's clicks. So it is override-redirect
// (Qt::ToolTip with the bypass hint: _NET_WM_WINDOW_TYPE_TOOLTIP, never managed), its input shape is
// empty (WindowTransparentForInput) and it refuses focus (WM_HINTS input false); being unmanaged, it
// is stacked by us, right below its owner (StackBelow).
class ShadowWindow : public QWidget {
 public:
  explicit ShadowWindow(QWidget* owner)
      : QWidget(owner, Qt::ToolTip | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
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

xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// The root window and the number of the X screen `window` is on; with no window, the first screen
// (Qt shows every window on the display's default screen).
int X11ScreenOf(xcb_connection_t* c, xcb_window_t window) {
  xcb_window_t root = XCB_NONE;
  if (window != XCB_NONE) {
    if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)) {
      root = g->root;
      free(g);
    }
  }
  int number = 0;
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++number) {
    if (root == XCB_NONE || it.data->root == root) return number;
  }
  return 0;
}

bool X11HasCompositor(const QWidget* window) {
  xcb_connection_t* c = X11Connection();
  if (!c) return false;
  // A compositing manager owns the selection _NET_WM_CM_S<screen>.
  const QWindow* handle = window ? window->windowHandle() : nullptr;
  const xcb_window_t id = handle && handle->handle() ? xcb_window_t(handle->winId()) : XCB_NONE;
  QByteArray name = "_NET_WM_CM_S" + QByteArray::number(X11ScreenOf(c, id));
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

// The child of the root window that holds `window`: the window manager's frame around it, or the
// window itself when nothing reparented it.
xcb_window_t X11TopLevelOf(xcb_connection_t* c, xcb_window_t window) {
  for (int depth = 0; depth < 16 && window != XCB_NONE; ++depth) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree) return XCB_NONE;
    const xcb_window_t parent = tree->parent, root = tree->root;
    free(tree);
    if (parent == root || parent == XCB_NONE) return window;
    window = parent;
  }
  return XCB_NONE;
}

// Stacks the override-redirect `shadow` right below the top-level window that holds `owner`, so that
// it shows around the owner and under it, never over it or over the windows above it.
void X11StackBelow(const QWidget* shadow, const QWidget* owner) {
  xcb_connection_t* c = X11Connection();
  // The platform window's id, not the widget's: Qt makes the X window anew when a translucent
  // window is first shown, with a visual that has alpha.
  const QWindow* shadowWindow = shadow->windowHandle();
  const QWindow* ownerWindow = owner->windowHandle();
  if (!c || !shadowWindow || !ownerWindow || !shadowWindow->handle() || !ownerWindow->handle()) return;
  const xcb_window_t sibling = X11TopLevelOf(c, xcb_window_t(ownerWindow->winId()));
  if (sibling == XCB_NONE) return;
  const uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
  xcb_void_cookie_t done = xcb_configure_window_checked(
      c, xcb_window_t(shadowWindow->winId()), XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
  // A frame that went away meanwhile gives BadMatch or BadWindow: the stacking stays as it was.
  free(xcb_request_check(c, done));
}

}  // namespace

bool skin::IsX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool skin::WindowsPlaceOtherWindows() {
  // A Wayland client cannot place its windows: the compositor does (the platform plugins are
  // "wayland", "wayland-egl", ...).
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool skin::DisplayShowsTranslucentWindows(const QWidget* window) {
  if (IsX11()) return X11HasCompositor(window);
  // Wayland always composites; the offscreen and other plugins keep alpha in their buffers.
  return true;
}

CWndShadow::CWndShadow() = default;

CWndShadow::~CWndShadow() {
  if (owner_) owner_->removeEventFilter(this);
  delete shadow_.data();
}

bool CWndShadow::Create(QWidget* owner) {
  if (!owner || shadow_ || !skin::WindowsPlaceOtherWindows() || !skin::DisplayShowsTranslucentWindows(owner)) {
    return false;
  }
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
  StackBelowOwner();
}

void CWndShadow::StackBelowOwner() {
  if (shadow_ && owner_ && shadow_->isVisible() && skin::IsX11()) X11StackBelow(shadow_, owner_);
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
      // The window manager raises an activated owner; the shadow goes right below it again.
      if (status_ & Shown) {
        Redraw();
        StackBelowOwner();
      }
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
