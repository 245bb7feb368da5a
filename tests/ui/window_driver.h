// Drives the installer's windows in a test as a user would: clicks on the controls with QTest, boxes
// answered as they come up, waits that keep the event loop running. Window thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class CMessageBoxWnd;
class CSkinFrame;

namespace ui_testing {

// One box as it was shown.
struct SeenBox {
  QString layout;  // the window class name, e.g. "MessageBox2Wnd"
  QString caption;
  QString text;
};

// Answers every box that comes up with the next queued answer: the name of a control to click,
// "altf4" (the window manager's close) or, with nothing queued, "closebtn".
class BoxAnswerer : public QObject {
  Q_OBJECT
 public:
  BoxAnswerer();
  // `before` runs once the box is up, before it is answered.
  void Answer(const QString& control, std::function<void(CMessageBoxWnd*)> before = {});
  const std::vector<SeenBox>& seen() const { return seen_; }
  // The layouts of the boxes seen, joined with ",".
  QString Layouts() const;

 private:
  void Poll();
  struct Pending {
    QString control;
    std::function<void(CMessageBoxWnd*)> before;
  };
  QTimer timer_;
  std::deque<Pending> answers_;
  std::vector<SeenBox> seen_;
};

// Runs the event loop until `done` holds or a minute has passed; false then.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000);

// Clicks the named control of `window` (it must be there, showing and enabled).
void Click(CSkinFrame& window, const char* name);

// The names of the controls keyboard focus visits in `window`: the control named `first`, then each
// one Tab moves it to, `count` names in all.
QStringList TabWalk(CSkinFrame& window, const char* first, int count);

// Saves a picture of `window` (and of any box over it) as `name`.png in the screenshot folder.
void Screenshot(QWidget& window, const std::string& name);

}  // namespace ui_testing
