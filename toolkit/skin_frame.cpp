#include "toolkit/skin_frame.h"

#include <qpa/qplatformnativeinterface.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/resources.h"
#include "platform/system_info.h"
#include "toolkit/sequence_controls.h"
#include "toolkit/shadow_bitmap.h"
#include "toolkit/skin_loader.h"
#include "toolkit/skin_resources.h"
#include "toolkit/skin_widgets.h"

namespace {

const QEvent::Type kNotifyEvent = QEvent::Type(QEvent::User + 24);

class NotifyEvent : public QEvent {
 public:
  explicit NotifyEvent(skin::SkinNotify msg) : QEvent(kNotifyEvent), msg(std::move(msg)) {}
  skin::SkinNotify msg;
};

QList<int> Numbers(const QString& text) {
  QList<int> out;
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) out << part.trimmed().toInt();
  return out;
}

// The window shape with corners cut along an ellipse of `corner` (width, height), as rounded windows
// have always been cut: whole pixels, no antialiasing, so that the mask is a region.
QRegion RoundCornerRegion(const QSize& size, const QSize& corner) {
  const int w = size.width(), h = size.height();
  const double rx = corner.width() / 2.0, ry = corner.height() / 2.0;
  if (rx <= 0 || ry <= 0) return QRegion(0, 0, w, h);
  QRegion region;
  const int rows = int(std::ceil(ry));
  for (int y = 0; y < rows && y < h; ++y) {
    double dy = (ry - y) / ry;
    int inset = int(std::ceil(rx - rx * std::sqrt(std::max(0.0, 1.0 - dy * dy))));
    region += QRect(inset, y, w - 2 * inset, 1);
    region += QRect(inset, h - 1 - y, w - 2 * inset, 1);
  }
  region += QRect(0, rows, w, h - 2 * rows);
  return region;
}

// A frameless top-level QWidget would be announced as a mere filler; ours are the application's
// windows.
QAccessibleInterface* FrameAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("CSkinFrame") && object && object->isWidgetType()) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  return nullptr;
}

// The layout cannot be had: nothing sensible can be shown, so the process ends as it always has.
[[noreturn]] void FailToLoadSkin() {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("SkinUI"), QStringLiteral("加载资源文件失败"), QMessageBox::Ok);
  box.exec();
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

CSkinFrame::CSkinFrame(FrameDescriptor descriptor, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), descriptor_(std::move(descriptor)) {
  if (descriptor_.windowClassName.isEmpty()) {
    descriptor_.windowClassName = descriptor_.skinFile.section(QLatin1Char('.'), 0, 0);
  }
  setObjectName(descriptor_.windowClassName);
  skin::InstallFontSubstitutes();
  static const bool accessible = (QAccessible::installFactory(FrameAccessible), true);
  (void)accessible;
}

CSkinFrame::~CSkinFrame() = default;

void CSkinFrame::OpenArchiveAhead(const FrameDescriptor& descriptor) {
  if (descriptor.resourceType != FrameDescriptor::kArchiveResource) return;
  platform::ResourceBytes bytes = platform::FindResource(FrameDescriptor::kResourceType, descriptor.resourceId);
  skin::OpenArchiveAhead(bytes.data, bytes.size);
}

bool CSkinFrame::Create(const QString& title) {
  if (!title.isEmpty()) setWindowTitle(title);
  if (skin::ResourceFolder().isEmpty()) {
    QString folder = QFileInfo(QString::fromStdString(platform::ExecutablePath())).absolutePath() + QLatin1Char('/');
    if (!descriptor_.skinFolder.isEmpty()) folder += descriptor_.skinFolder + QLatin1Char('/');
    skin::SetResourceFolder(folder);
  }
  if (descriptor_.resourceType == FrameDescriptor::kArchiveResource) {
    platform::ResourceBytes bytes = platform::FindResource(FrameDescriptor::kResourceType, descriptor_.resourceId);
    if (bytes.data == nullptr || bytes.size == 0) return false;
    // A damaged package leaves none open; the layout lookup below then fails as it must.
    skin::SetArchive(bytes.data, bytes.size);
  }
  if (!BuildContent()) FailToLoadSkin();

  // The frame's own set-up, before the window's.
  if (Attribute("showshadow").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
    shadow_ = std::make_unique<CWndShadow>();
    shadow_->Create(this);
    bool ok = false;
    int v = Attribute("shadowsize").toInt(&ok);
    if (ok) shadow_->SetSize(v);
    v = Attribute("shadowsharpness").toInt(&ok);
    if (ok) shadow_->SetSharpness(unsigned(v));
    v = Attribute("shadowdarkness").toInt(&ok);
    if (ok) shadow_->SetDarkness(unsigned(v));
    QList<int> position = Numbers(Attribute("shadowposition"));
    if (position.size() >= 2) shadow_->SetPosition(position[0], position[1]);
    QString color = Attribute("shadowcolor");
    if (color.startsWith(QLatin1Char('#'))) color.remove(0, 1);
    uint rgb = color.toUInt(&ok, 16);
    if (ok) shadow_->SetColor(rgb);
    // No window can be placed around this one: the frame draws the shadow itself.
    if (!shadow_->window() && !skin::WindowsPlaceOtherWindows()) DrawShadowInside();
  }
  InitWindow();
  return true;
}

bool CSkinFrame::BuildContent() {
  QByteArray document;
  if (descriptor_.resourceType == FrameDescriptor::kArchiveResource) {
    if (skin::Archive()) document = skin::ReadSkinFile(descriptor_.skinFile);
  } else {
    document = skin::ReadSkinFile(descriptor_.skinFile);
  }
  skin::SkinUiLoader loader(
      [this](const QString& className, QWidget* parent) { return CreateControl(className, parent); });
  QWidget* root = loader.Build(document, this);
  if (!root) return false;
  root_ = root;
  root->move(0, 0);
  setFixedSize(root->size());
  ApplyAttributes();
  ApplyFonts();
  ConnectControls();
  for (auto* label : findChildren<CSequenceLabelUI*>()) label->animation().Init();
  for (auto* button : findChildren<CSequenceButtonUI*>()) button->animation().Init();
  root->show();
  return true;
}

QString CSkinFrame::Attribute(const char* name) const { return root_ ? root_->property(name).toString() : QString(); }

void CSkinFrame::ApplyAttributes() {
  QList<int> corner = Numbers(Attribute("roundcorner"));
  roundCorner_ = corner.size() >= 2 ? QSize(corner[0], corner[1]) : QSize();
  QList<int> caption = Numbers(Attribute("caption"));
  if (caption.size() >= 4) {
    caption_ = QRect(QPoint(caption[0], caption[1]), QPoint(width() - 1 - caption[2], caption[3] - 1));
  }
  UpdateMask();
}

void CSkinFrame::ApplyFonts() {
  QFont fonts[10];
  bool present[10] = {};
  for (int i = 0; i < 10; ++i) {
    QString text = Attribute(QByteArray("font" + QByteArray::number(i)).constData());
    if (text.isEmpty()) continue;
    fonts[i] = skin::ParseFont(text);
    present[i] = true;
  }
  if (present[0]) setFont(fonts[0]);
  auto fontFor = [&](const QVariant& id, QFont& out) {
    bool ok = false;
    int n = id.toInt(&ok);
    if (!ok || n < 0 || n >= 10 || !present[n]) return false;
    out = fonts[n];
    return true;
  };
  for (QWidget* w : findChildren<QWidget*>()) {
    QFont f;
    if (fontFor(w->property("fontid"), f)) w->setFont(f);
    if (fontFor(w->property("hotfontid"), f)) {
      if (auto* b = qobject_cast<SkinButton*>(w)) b->setHotFont(f);
      if (auto* c = qobject_cast<SkinCheckBox*>(w)) c->setHotFont(f);
    }
  }
}

void CSkinFrame::ConnectControls() {
  installEventFilter(this);
  for (QWidget* w : findChildren<QWidget*>()) {
    w->installEventFilter(this);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      connect(button, &QAbstractButton::clicked, this, [this, button] { SendNotify(button, QStringLiteral("click")); });
      if (button->isCheckable()) {
        connect(button, &QAbstractButton::toggled, this,
                [this, button](bool on) { SendNotify(button, QStringLiteral("selectchanged"), on); });
      }
    } else if (auto* tabs = qobject_cast<QStackedWidget*>(w)) {
      auto previous = std::make_shared<int>(tabs->currentIndex());
      connect(tabs, &QStackedWidget::currentChanged, this, [this, tabs, previous](int index) {
        int old = *previous;
        *previous = index;
        SendNotify(tabs, QStringLiteral("tabselect"), index, old);
      });
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      connect(edit, &QLineEdit::textChanged, this, [this, edit] { SendNotify(edit, QStringLiteral("textchanged")); });
      connect(edit, &QLineEdit::returnPressed, this, [this, edit] { SendNotify(edit, QStringLiteral("return")); });
    }
  }
}

void CSkinFrame::UpdateMask() {
  const bool rounded = roundCorner_.isValid() && !roundCorner_.isEmpty();
  if (shadowMargins_.isNull()) {
    if (rounded) setMask(RoundCornerRegion(size(), roundCorner_));
    return;
  }
  // The body alone takes input, so that clicks in the shadow's margin fall through to what lies
  // under it. The window's mask would also clip the frame's own painting, the shadow, so it goes to
  // the platform window; the body's corners are cut on the layout's root.
  const QRect body = bodyRect();
  const QRegion shape = rounded ? RoundCornerRegion(body.size(), roundCorner_) : QRegion(QRect(QPoint(), body.size()));
  if (root_ && rounded) root_->setMask(shape);
  if (QWindow* window = windowHandle()) window->setMask(shape.translated(body.topLeft()));
}

void CSkinFrame::DrawShadowInside() {
  if (!root_ || !shadow_) return;
  const QSize body = root_->size();
  const bool rounded = roundCorner_.isValid() && !roundCorner_.isEmpty();
  const QRegion shape = rounded ? RoundCornerRegion(body, roundCorner_) : QRegion(QRect(QPoint(), body));
  std::vector<skin::ShadowSpan> spans(std::size_t(body.height()), skin::ShadowSpan{body.width(), 0});
  for (int y = 0; y < body.height(); ++y) {
    const QRect row = (shape & QRect(0, y, body.width(), 1)).boundingRect();
    if (!row.isEmpty()) spans[std::size_t(y)] = {row.left(), row.right() + 1};
  }
  const skin::ShadowBitmap bitmap = skin::MakeShadowBitmap(shadow_->params(), body.width(), body.height(), spans);
  const QMargins margins(std::max(0, -bitmap.x), std::max(0, -bitmap.y),
                         std::max(0, bitmap.x + bitmap.width - body.width()),
                         std::max(0, bitmap.y + bitmap.height - body.height()));
  QImage image(bitmap.width, bitmap.height, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < bitmap.height; ++y) {
    std::memcpy(image.scanLine(y), bitmap.pixels.data() + std::size_t(y) * std::size_t(bitmap.width),
                std::size_t(bitmap.width) * 4);
  }
  innerShadow_ = image;
  shadowMargins_ = margins;
  innerShadowAt_ = QPoint(margins.left() + bitmap.x, margins.top() + bitmap.y);
  caption_.translate(margins.left(), margins.top());
  setAttribute(Qt::WA_TranslucentBackground);
  clearMask();
  root_->move(margins.left(), margins.top());
  setFixedSize(body.grownBy(margins));
  winId();  // the platform window, with alpha, to take the input mask and the margins
  UpdateMask();
  // Where Qt's platform plugin lets a client say so, the compositor takes the body, not the margin, as
  // the window: it aligns, snaps and tiles that.
  if (auto* native = QGuiApplication::platformNativeInterface()) {
    using SetMargins = void (*)(QWindow*, const QMargins&);
    if (auto set = reinterpret_cast<SetMargins>(native->nativeResourceFunctionForWindow("setmargins"))) {
      set(windowHandle(), margins);
    }
  }
}

void CSkinFrame::paintEvent(QPaintEvent* e) {
  if (innerShadow_.isNull()) {
    QWidget::paintEvent(e);
    return;
  }
  QPainter p(this);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(rect(), Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(innerShadowAt_, innerShadow_);
}

QRect CSkinFrame::captionRect() const { return caption_; }

QRect CSkinFrame::bodyRect() const { return rect().marginsRemoved(shadowMargins_); }

QWidget* CSkinFrame::FindControl(const QString& name) const {
  if (root_ && root_->objectName() == name) return root_;
  return findChild<QWidget*>(name);
}

void CSkinFrame::SendNotify(QWidget* sender, const QString& type, qint64 value, qint64 extra) {
  Notify(skin::SkinNotify{type, sender, value, extra});
}

void CSkinFrame::PostNotify(QWidget* sender, const QString& type, qint64 value, qint64 extra) {
  QCoreApplication::postEvent(this, new NotifyEvent(skin::SkinNotify{type, sender, value, extra}));
}

void CSkinFrame::Notify(const skin::SkinNotify& msg) {
  if (msg.type == QLatin1String("click")) OnClick(msg);
}

void CSkinFrame::OnClick(const skin::SkinNotify& msg) {
  const QString name = msg.sender ? msg.sender->objectName() : QString();
  if (name == QLatin1String("minbtn")) {
    showMinimized();
  } else if (name == QLatin1String("maxbtn")) {
    showMaximized();
  } else if (name == QLatin1String("restorebtn")) {
    showNormal();
  } else if (name == QLatin1String("closebtn")) {
    Close();
  }
}

QWidget* CSkinFrame::CreateControl(const QString&, QWidget*) { return nullptr; }

bool CSkinFrame::MessageFilter(QObject*, QEvent* e) {
  if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
    return static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape;
  }
  return false;
}

bool CSkinFrame::eventFilter(QObject* watched, QEvent* e) {
  if (MessageFilter(watched, e)) return true;
  return QWidget::eventFilter(watched, e);
}

bool CSkinFrame::event(QEvent* e) {
  if (e->type() == kNotifyEvent) {
    Notify(static_cast<NotifyEvent*>(e)->msg);
    return true;
  }
  return QWidget::event(e);
}

void CSkinFrame::Close(int result) {
  result_ = result;
  Close();
}

void CSkinFrame::Close() {
  QMetaObject::invokeMethod(
      this, [this] { close(); }, Qt::QueuedConnection);
}

void CSkinFrame::closeEvent(QCloseEvent* e) {
  if (!OnCloseRequest()) {
    e->ignore();
    return;
  }
  e->accept();
  if (modalLoop_) modalLoop_->quit();
  emit closed();
}

int CSkinFrame::ShowModal() {
  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  QEventLoop loop;
  modalLoop_ = &loop;
  if (isVisible()) loop.exec(QEventLoop::DialogExec);
  modalLoop_ = nullptr;
  return result_;
}

void CSkinFrame::CenterWindow() {
  if (!skin::WindowsPlaceOtherWindows()) return;
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  QScreen* screen = owner ? owner->screen() : this->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect base = owner && owner->isVisible() ? owner->frameGeometry() : area;
  QPoint pos = base.topLeft() + QPoint((base.width() - width()) / 2, (base.height() - height()) / 2);
  pos.setX(std::clamp(pos.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
  pos.setY(std::clamp(pos.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height())));
  move(pos);
}

void CSkinFrame::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  UpdateMask();
}

void CSkinFrame::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !caption_.contains(e->position().toPoint())) {
    QWidget::mousePressEvent(e);
    return;
  }
  // The window system moves the window where it can; elsewhere (no window manager) we follow the
  // pointer ourselves.
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  dragging_ = true;
  dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CSkinFrame::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_ && (e->buttons() & Qt::LeftButton)) {
    move(e->globalPosition().toPoint() - dragOffset_);
    return;
  }
  QWidget::mouseMoveEvent(e);
}

void CSkinFrame::mouseReleaseEvent(QMouseEvent* e) {
  dragging_ = false;
  QWidget::mouseReleaseEvent(e);
}
