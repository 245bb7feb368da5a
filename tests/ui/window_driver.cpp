#include "tests/ui/window_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "toolkit/skin_widgets.h"
#include "ui/message_box_wnd.h"

namespace ui_testing {

BoxAnswerer::BoxAnswerer() {
  connect(&timer_, &QTimer::timeout, this, &BoxAnswerer::Poll);
  timer_.start(20);
}

void BoxAnswerer::Answer(const QString& control, std::function<void(CMessageBoxWnd*)> before) {
  answers_.push_back(Pending{control, std::move(before)});
}

QString BoxAnswerer::Layouts() const {
  QStringList names;
  for (const SeenBox& b : seen_) names << b.layout;
  return names.join(QLatin1Char(','));
}

void BoxAnswerer::Poll() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<CMessageBoxWnd*>(w);
    // Marked on the box itself: a later box may be made at the address of one that is gone.
    if (!box || !box->isVisible() || box->property("answeredByTest").toBool()) continue;
    box->setProperty("answeredByTest", true);
    SeenBox seen{box->objectName(), {}, {}};
    if (box->captionLabel()) seen.caption = skin::Text(box->captionLabel());
    if (box->textLabel()) seen.text = skin::Text(box->textLabel());
    seen_.push_back(seen);
    Pending answer{QStringLiteral("closebtn"), {}};
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    if (answer.before) answer.before(box);
    if (answer.control == QLatin1String("altf4")) {
      box->close();
    } else if (auto* button = box->FindControl<QAbstractButton>(answer.control)) {
      QTest::mouseClick(button, Qt::LeftButton);
    } else {
      ADD_FAILURE() << "no control " << answer.control.toStdString() << " in " << seen.layout.toStdString();
      box->close();
    }
  }
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(5);
  }
  return true;
}

void Click(CSkinFrame& window, const char* name) {
  auto* button = window.FindControl<QAbstractButton>(QString::fromLatin1(name));
  ASSERT_NE(button, nullptr) << name;
  ASSERT_TRUE(button->isVisible()) << name;
  ASSERT_TRUE(button->isEnabled()) << name;
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
}

QStringList TabWalk(CSkinFrame& window, const char* first, int count) {
  QStringList visited;
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  QWidget* start = window.FindControl(QString::fromLatin1(first));
  if (!start || !QTest::qWaitForWindowActive(&window)) return visited;
  start->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < count; ++i) {
    QWidget* focused = QApplication::focusWidget();
    visited << (focused ? focused->objectName() : QStringLiteral("(none)"));
    QTest::keyClick(focused ? focused : &window, Qt::Key_Tab);
  }
  return visited;
}

void Screenshot(QWidget& window, const std::string& name) {
  QDir().mkpath(QStringLiteral(UI_SCREENSHOTS));
  window.grab().save(QStringLiteral(UI_SCREENSHOTS "/") + QString::fromStdString(name) + QStringLiteral(".png"));
}

}  // namespace ui_testing
