// The five boxes: their results by the control that closed them, the window manager's close, Esc,
// and the texts a caller gives.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include "tests/ui/window_driver.h"
#include "toolkit/skin_widgets.h"
#include "ui/message_box_wnd.h"

using namespace ui_testing;

namespace {

// In these rows altf4 gives kClosed, as the cancel buttons do, and every close button gives
// kOther. MessageBox2Wnd has no okBtn row.
TEST(MessageBox, TheResultNamesTheControlThatClosedTheBox) {
  struct Case {
    const char* layout;
    const char* answer;
    BoxResult result;
  } cases[] = {
      {"MessageBox1Wnd.xml", "okBtn", BoxResult::kOk},
      {"MessageBox1Wnd.xml", "closebtn", BoxResult::kOther},
      {"MessageBox1Wnd.xml", "altf4", BoxResult::kClosed},
      {"MessageBox2Wnd.xml", "closebtn", BoxResult::kOther},
      {"MessageBox2Wnd.xml", "altf4", BoxResult::kClosed},
      {"NetworkTipWnd.xml", "okBtn", BoxResult::kOk},
      {"NetworkTipWnd.xml", "closebtn", BoxResult::kOther},
      {"ExitTipWnd.xml", "okBtn", BoxResult::kOk},
      {"ExitTipWnd.xml", "cancelBtn", BoxResult::kClosed},
      {"ExitTipWnd.xml", "closebtn", BoxResult::kOther},
      {"InstalledPathTipWnd.xml", "okBtn", BoxResult::kOk},
      {"InstalledPathTipWnd.xml", "cancelBtn", BoxResult::kClosed},
      {"InstalledPathTipWnd.xml", "closebtn", BoxResult::kOther},
      {"InstalledPathTipWnd.xml", "altf4", BoxResult::kClosed},
  };
  // A shown owner gives each modal box a visible parent window.
  QWidget owner;
  owner.resize(600, 400);
  owner.show();
  for (const Case& c : cases) {
    // A new answerer per row means each row's answer can only be used by that row's box.
    BoxAnswerer boxes;
    boxes.Answer(QString::fromLatin1(c.answer));
    // showMessageBox returns only once the answerer has closed the box, so the result is read
    // after the box's whole life.
    EXPECT_EQ(showMessageBox(&owner, QString::fromLatin1(c.layout)), c.result) << c.layout << " " << c.answer;
  }
}

TEST(MessageBox, EscDoesNothingAndTheWindowTextIsTheBoxesOwn) {
  QWidget owner;
  owner.show();
  BoxAnswerer boxes;
  QString title;
  // The callback runs while the box is still up. okBtn is pressed only after it returns, which is
  // why the result is kOk despite the two Esc presses.
  boxes.Answer(QStringLiteral("okBtn"), [&](CMessageBoxWnd* box) {
    title = box->windowTitle();
    QTest::keyClick(box, Qt::Key_Escape);
    QTest::keyClick(box->FindControl(QStringLiteral("okBtn")), Qt::Key_Escape);
    // Pending events are handled first, so the Esc presses have had their effect before visibility
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->isModal() || box->windowModality() != Qt::NonModal);
  });
  EXPECT_EQ(showMessageBox(&owner, QStringLiteral("ExitTipWnd.xml")), BoxResult::kOk);
  // The title is the one from the box's layout, not one inherited from the owner.
  EXPECT_EQ(title, "消息框");
}

TEST(MessageBox, GivenTextsReplaceThePlaceholdersAndBoxesWithoutLabelsKeepTheirOwn) {
  QWidget owner;
  owner.resize(600, 400);
  owner.show();
  BoxAnswerer boxes;
  // Answers are used in order, one per box: the first, with its screenshot, goes to
  // MessageBox1Wnd, the second to MessageBox2Wnd and the third to NetworkTipWnd.
  boxes.Answer(QStringLiteral("okBtn"), [](CMessageBoxWnd* box) { Screenshot(*box, "box-message1"); });
  boxes.Answer(QStringLiteral("closebtn"), [](CMessageBoxWnd* box) { Screenshot(*box, "box-message2"); });
  boxes.Answer(QStringLiteral("okBtn"));
  showMessageBox(&owner, QStringLiteral("MessageBox1Wnd.xml"),
                 QStringLiteral("安装程序检测到Vozizur\n正在运行，请退出程序后再安装"), QStringLiteral("温馨提示"));
  showMessageBox(&owner, QStringLiteral("MessageBox2Wnd.xml"),
                 QStringLiteral("当前磁盘剩余空间低于1GB，请修改安装路径"), QStringLiteral("温馨提示"));
  // NetworkTipWnd has no CAPTION or TEXT labels, so the strings passed here appear nowhere and the
  // text recorded for the box is empty.
  showMessageBox(&owner, QStringLiteral("NetworkTipWnd.xml"), QStringLiteral("ignored"), QStringLiteral("ignored"));
  ASSERT_EQ(boxes.seen().size(), 3u);
  EXPECT_EQ(boxes.seen()[0].caption, "温馨提示");
  EXPECT_EQ(boxes.seen()[1].text, "当前磁盘剩余空间低于1GB，请修改安装路径");
  EXPECT_TRUE(boxes.seen()[2].text.isEmpty());
}

// In every box with buttons Tab goes through them left to right, then to the close button, and round.
TEST(MessageBox, TabFollowsTheButtonsOfTheBox) {
  struct Case {
    const char* layout;
    QStringList order;
  } cases[] = {
      {"MessageBox1Wnd.xml", {"okBtn", "closebtn"}},
      {"NetworkTipWnd.xml", {"okBtn", "closebtn"}},
      {"ExitTipWnd.xml", {"okBtn", "cancelBtn", "closebtn"}},
      {"InstalledPathTipWnd.xml", {"cancelBtn", "okBtn", "closebtn"}},
  };
  QWidget owner;
  owner.resize(600, 400);
  owner.show();
  for (const Case& c : cases) {
    BoxAnswerer boxes;
    QStringList visited;
    boxes.Answer(QStringLiteral("closebtn"), [&](CMessageBoxWnd* box) {
      // The walk runs while the box is up, starting from the case's first control. The queued
      // closebtn then closes the box.
      visited = TabWalk(*box, c.order.front().toLatin1().constData(), c.order.size() + 1);
    });
    showMessageBox(&owner, QString::fromLatin1(c.layout));
    // The expected order ends with its first name again, since the walk goes one step past the
    // last control.
    EXPECT_EQ(visited.join(" ").toStdString(), (c.order + QStringList{c.order.front()}).join(" ").toStdString())
        << c.layout;
  }
}

}  // namespace
