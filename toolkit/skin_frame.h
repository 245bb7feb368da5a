// The base of every skinned window: a frameless top-level widget whose content is a layout from the
// skin package, with a caption strip that drags it, round corners, a drop shadow, notifications from
// its controls by name, a modal run with its own event loop, and close requests a subclass may refuse.
// The drop shadow is a window of its own (CWndShadow) where a client places its windows (X11); where it
// cannot (Wayland) the frame draws it inside a translucent margin of its own surface, which takes no
// input, around the layout's area (the body). Window thread only, except PostNotify.
#pragma once

#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

#include "toolkit/wnd_shadow.h"

class QEventLoop;

// Where a window's layout comes from.
struct FrameDescriptor {
  static constexpr int kArchiveResource = 4;  // the layout is in the package embedded as a resource
  static constexpr int kFolder = 0;           // loose files under the resource folder
  int resourceType = kArchiveResource;
  int resourceId = 147;
  QString skinFolder;       // appended to the executable's folder for loose files
  QString skinFile;         // the layout, e.g. "MainWnd.xml" (name rule of the package)
  QString windowClassName;  // empty: the skin file's name up to its "."
  static constexpr const char* kResourceType = "ZIPRES";
};

namespace skin {

// A notification from a control: "click", "selectchanged", "tabselect", "timer", "textchanged",
// "return", or any name the program sends itself.
struct SkinNotify {
  QString type;
  QWidget* sender = nullptr;
  qint64 value = 0;  // timer id, new page, or the program's value
  qint64 extra = 0;  // previous page for "tabselect"
};

}  // namespace skin

class CSkinFrame : public QWidget {
  Q_OBJECT
 public:
  explicit CSkinFrame(FrameDescriptor descriptor, QWidget* owner = nullptr);
  ~CSkinFrame() override;

  // Builds the window: the layout becomes its content, the window attributes apply, the frame's
  // set-up (shadow) and then InitWindow run. False, with no content and no set-up, when the archive
  // resource is missing or empty. A layout that is not in the package or cannot be read shows the box
  // "加载资源文件失败" / "SkinUI" and ends the process with exit code 1.
  bool Create(const QString& title = QString());
  // Starts unpacking the package a window of `descriptor` will load (skin::OpenArchiveAhead), so that
  // it is ready when the window is created; start-up calls it before the application object is made.
  static void OpenArchiveAhead(const FrameDescriptor& descriptor = FrameDescriptor());

  // Shows the window and runs an event loop of its own until it closes; every other window is
  // blocked meanwhile, and posted and queued events keep arriving. Returns the close result.
  int ShowModal();
  // Posts a close request (which OnCloseRequest may refuse) with `result` as the result.
  void Close(int result);
  void Close();
  int result() const { return result_; }
  void setResult(int result) { result_ = result; }

  // Centres the window on its owner (when it has one), kept inside the work area of the screen. Where
  // a client cannot place its windows (Wayland) the compositor places it, and this does nothing.
  void CenterWindow();

  // The control named `name`, or nullptr.
  QWidget* FindControl(const QString& name) const;
  template <class T>
  T* FindControl(const QString& name) const {
    return qobject_cast<T*>(FindControl(name));
  }
  // The layout's root control (nullptr before Create or without content).
  QWidget* root() const { return root_; }
  CWndShadow* shadow() const { return shadow_.get(); }
  const FrameDescriptor& descriptor() const { return descriptor_; }
  // The caption strip in window coordinates.
  QRect captionRect() const;
  // The layout's area in window coordinates: the whole window, or inside the shadow's margin where
  // the frame draws its own shadow.
  QRect bodyRect() const;
  // The margin around the body that holds the shadow drawn by the frame; empty where the shadow is a
  // window of its own or there is none.
  QMargins shadowMargins() const { return shadowMargins_; }

  // Delivers a notification now, on the window thread.
  void SendNotify(QWidget* sender, const QString& type, qint64 value = 0, qint64 extra = 0);
  // Queues a notification for the window thread; from any thread. Notifications queued from one
  // thread arrive in the order they were queued. The window must outlive the call.
  void PostNotify(QWidget* sender, const QString& type, qint64 value = 0, qint64 extra = 0);

  // A window attribute of the layout (a dynamic property of its root), empty when absent.
  QString Attribute(const char* name) const;

 signals:
  void closed();

 protected:
  // The window's set-up, once, after the content is in place.
  virtual void InitWindow() {}
  // Every notification; the default routes "click" to OnClick.
  virtual void Notify(const skin::SkinNotify& msg);
  // The default: "minbtn" minimises, "maxbtn" maximises, "restorebtn" restores, "closebtn" closes.
  virtual void OnClick(const skin::SkinNotify& msg);
  // Makes controls of classes the toolkit does not know; nullptr lets the loader go on.
  virtual QWidget* CreateControl(const QString& className, QWidget* parent);
  // Sees every event of the window's widgets first; true swallows it. The default swallows Esc.
  virtual bool MessageFilter(QObject* watched, QEvent* e);
  // A close request; false keeps the window open.
  virtual bool OnCloseRequest() { return true; }

  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void DrawShadowInside();
  bool BuildContent();
  void ApplyAttributes();
  void ApplyFonts();
  void ConnectControls();
  void UpdateMask();

  FrameDescriptor descriptor_;
  QPointer<QWidget> root_;
  std::unique_ptr<CWndShadow> shadow_;
  int result_ = 1;
  QEventLoop* modalLoop_ = nullptr;
  QRect caption_;
  QSize roundCorner_;
  QMargins shadowMargins_;
  QImage innerShadow_;  // the shadow drawn in the margin, and where (window coordinates)
  QPoint innerShadowAt_;
  QPoint dragOffset_;
  bool dragging_ = false;
};
