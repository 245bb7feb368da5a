// Skinned windows built from the test skin's package: controls, attributes, fonts, images,
// notifications, timers, the modal run, and what a user and assistive technology see.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include <QFile>
#include <thread>

#include "platform/resources.h"
#include "tests/support/spawned_child.h"
#include "tests/support/temp_dir.h"
#include "tests/toolkit/test_skin.h"
#include "toolkit/control_timer.h"
#include "toolkit/sequence_controls.h"
#include "toolkit/skin_frame.h"
#include "toolkit/skin_resources.h"
#include "toolkit/skin_widgets.h"

namespace {

using skin::CreateSequenceControl;
using skin::kSequenceTimerId;
using skin::SkinNotify;

const TestSkin& Skin() {
  static testing_support::TempDir* work = new testing_support::TempDir;
  static const TestSkin skin = MakeTestSkin(QString::fromStdString(work->path()));
  return skin;
}

class TestWindow : public CSkinFrame {
 public:
  explicit TestWindow(const QString& layout, QWidget* owner = nullptr)
      : CSkinFrame(FrameDescriptor{FrameDescriptor::kArchiveResource, 147, {}, layout, {}}, owner) {}
  std::vector<SkinNotify> seen;
  std::vector<Qt::HANDLE> threads;
  bool refuseClose = false;
  bool initRan = false;
  std::function<void(const SkinNotify&)> onNotify;

 protected:
  void InitWindow() override { initRan = true; }
  QWidget* CreateControl(const QString& className, QWidget* parent) override {
    return CreateSequenceControl(className, parent);
  }
  void Notify(const SkinNotify& msg) override {
    seen.push_back(msg);
    threads.push_back(QThread::currentThreadId());
    if (onNotify) onNotify(msg);
    CSkinFrame::Notify(msg);
  }
  bool OnCloseRequest() override { return !refuseClose; }
};

class SkinFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    skin::ResetForTesting();
    platform::RegisterResource("ZIPRES", 147, Skin().archive.constData(), std::size_t(Skin().archive.size()));
  }
  static void Screenshot(QWidget* w, const QString& name) {
    QString path = ScreenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
  }
};

TEST_F(SkinFrameTest, MainLayoutBuildsWithItsControlsAndAttributes) {
  TestWindow w(QStringLiteral("TESTMAIN.xml"));  // any letter case
  ASSERT_TRUE(w.Create(QStringLiteral("Vozizur")));
  EXPECT_TRUE(w.initRan);
  // The body is the whole window, or sits in the margin of a shadow the frame draws itself (Wayland).
  const QPoint body = w.bodyRect().topLeft();
  EXPECT_EQ(w.bodyRect().size(), QSize(600, 400));
  EXPECT_EQ(w.captionRect().translated(-body), QRect(0, 0, 600, 35));
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(w.objectName(), QStringLiteral("TESTMAIN"));
  ASSERT_TRUE(w.root());
  EXPECT_EQ(w.root()->objectName(), QStringLiteral("winCtn"));
  EXPECT_EQ(w.FindControl(QStringLiteral("winCtn")), w.root());

  struct Expect {
    const char* name;
    const char* cls;
    const char* text;
  };
  const Expect controls[] = {
      {"minbtn", "SkinButton", ""},
      {"closebtn", "SkinButton", ""},
      {"mainTabLt", "QStackedWidget", nullptr},
      {"bTitleLbl1", "SkinLabel", "Vozizur"},
      {"defaultInstallBtn", "SkinButton", "立即安装"},
      {"treatyCb", "SkinCheckBox", "已同意"},
      {"treatyBtn", "SkinCheckBox", "《用户许可协议》"},
      {"progressLb", "SkinLabel", "正在安装中:0%，请稍候..."},
      {"installPrg", "SkinProgress", nullptr},
      {"installDirEdit", "SkinEdit", "/opt/Vozizur"},
      {"progressAnLb", "CSequenceLabelUI", ""},
  };
  for (const Expect& c : controls) {
    QWidget* control = w.FindControl(QString::fromLatin1(c.name));
    ASSERT_TRUE(control) << c.name;
    EXPECT_STREQ(control->metaObject()->className(), c.cls) << c.name;
    if (c.text) {
      EXPECT_EQ(skin::Text(control).toStdString(), c.text) << c.name;
    }
  }
  EXPECT_EQ(w.FindControl(QStringLiteral("nosuchcontrol")), nullptr);
  EXPECT_TRUE(w.FindControl(QStringLiteral("tipLbl"))->isHidden());
  EXPECT_TRUE(skin::IsSelected(w.FindControl(QStringLiteral("treatyCb"))));
  EXPECT_EQ(w.Attribute("shadowcolor"), QStringLiteral("#26003B76"));
  // The mask cuts the corners (the window's, or the input mask of its platform window around a body
  // in a shadow's margin).
  const QRegion shape = (w.shadowMargins().isNull() ? w.mask() : w.windowHandle()->mask()).translated(-body);
  EXPECT_FALSE(shape.contains(QPoint(0, 0)));
  EXPECT_TRUE(shape.contains(QPoint(1, 1)));
  EXPECT_TRUE(shape.contains(QPoint(300, 0)));
  EXPECT_FALSE(shape.contains(QPoint(599, 399)));

  // Fonts by id: font0 for everything, font5 bold 36 for the title, mapped to the CJK font.
  QFont title = w.FindControl(QStringLiteral("bTitleLbl1"))->font();
  EXPECT_EQ(title.pixelSize(), 36);
  EXPECT_TRUE(title.bold());
  EXPECT_EQ(w.FindControl(QStringLiteral("treatyCb"))->font().pixelSize(), 14);
  EXPECT_EQ(w.FindControl(QStringLiteral("progressLb"))->font().pixelSize(), 20);
  EXPECT_EQ(QFontInfo(title).family(), QStringLiteral("WenQuanYi Micro Hei"));

  // The sequence label's attributes came from the layout; its class name is compared without case.
  auto* anim = w.FindControl<CSequenceLabelUI>(QStringLiteral("progressAnLb"));
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->animation().count(), 3);

  w.show();
  Screenshot(&w, QStringLiteral("toolkit-testMain-page0"));
  ASSERT_TRUE(w.shadow());
  if (!skin::WindowsPlaceOtherWindows() || !skin::DisplayShowsTranslucentWindows(&w)) {
    // No shadow window here: drawn by the frame itself on Wayland (tested below), none on an X
    // server without a compositor (WndShadow.NoShadowWindowWithoutACompositor).
    EXPECT_EQ(w.shadow()->window(), nullptr);
    return;
  }
  // The window over its shadow, as a compositor would show them. The shadow follows the window's first
  // paint through the event queue.
  ASSERT_TRUE(w.shadow()->window());
  QWidget* shadow = w.shadow()->window();
  for (int round = 0; round < 10 && !shadow->isVisible(); ++round) QApplication::processEvents();
  EXPECT_TRUE(shadow->isVisible());
  EXPECT_EQ(shadow->size(), QSize(612, 412));
  EXPECT_EQ(shadow->pos(), w.pos() - QPoint(5, 5));
  QImage desk(660, 460, QImage::Format_ARGB32_Premultiplied);
  desk.fill(QColor(0xF0, 0xF0, 0xF0));
  {
    QPainter p(&desk);
    p.drawPixmap(20 - 5, 20 - 5, shadow->grab());
    p.setClipRegion(w.mask().translated(20, 20));
    p.drawPixmap(20, 20, w.grab());
  }
  EXPECT_TRUE(desk.save(ScreenshotFolder() + QStringLiteral("/toolkit-testMain-shadow.png")));
  // Keyboard focus shows; a disabled button is washed out.
  QApplication::setActiveWindow(&w);
  w.FindControl(QStringLiteral("treatyCb"))->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(w.FindControl(QStringLiteral("treatyCb"))->hasFocus());
  w.FindControl(QStringLiteral("defaultInstallBtn"))->setEnabled(false);
  Screenshot(&w, QStringLiteral("toolkit-testMain-focus-disabled"));
  w.FindControl(QStringLiteral("defaultInstallBtn"))->setEnabled(true);
  skin::SetSelected(w.FindControl(QStringLiteral("treatyCb")), false, false);
  qobject_cast<QStackedWidget*>(w.FindControl(QStringLiteral("mainTabLt")))->setCurrentIndex(1);
  anim->OnControlTimer(kSequenceTimerId);
  Screenshot(&w, QStringLiteral("toolkit-testMain-page1"));
}

TEST_F(SkinFrameTest, EveryControlIsSeenWithItsRoleAndName) {
  TestWindow w(QStringLiteral("testMain.xml"));
  ASSERT_TRUE(w.Create(QStringLiteral("Vozizur")));
  w.show();
  struct Expect {
    const char* name;
    QAccessible::Role role;
    const char* accessibleName;
  };
  const Expect controls[] = {
      {"minbtn", QAccessible::Button, "最小化"},
      {"closebtn", QAccessible::Button, "关闭"},
      {"defaultInstallBtn", QAccessible::Button, "立即安装"},
      {"treatyCb", QAccessible::CheckBox, "已同意"},
      {"installPrg", QAccessible::ProgressBar, "安装进度"},
      {"installDirEdit", QAccessible::EditableText, "安装路径"},
      {"bTitleLbl1", QAccessible::StaticText, "Vozizur"},
  };
  for (const Expect& c : controls) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w.FindControl(QString::fromLatin1(c.name)));
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(a->role(), c.role) << c.name;
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), c.accessibleName) << c.name;
  }
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Vozizur"));
  QAccessibleInterface* box = QAccessible::queryAccessibleInterface(w.FindControl(QStringLiteral("treatyCb")));
  EXPECT_TRUE(box->state().checked);
  // Keyboard focus reaches the controls.
  EXPECT_NE(w.FindControl(QStringLiteral("defaultInstallBtn"))->focusPolicy(), Qt::NoFocus);
}

TEST_F(SkinFrameTest, ControlsNotifyByName) {
  TestWindow w(QStringLiteral("testMain.xml"));
  ASSERT_TRUE(w.Create());
  auto* install = qobject_cast<QAbstractButton*>(w.FindControl(QStringLiteral("defaultInstallBtn")));
  auto* treaty = w.FindControl(QStringLiteral("treatyCb"));
  auto* tabs = qobject_cast<QStackedWidget*>(w.FindControl(QStringLiteral("mainTabLt")));
  install->click();
  skin::SetSelected(treaty, false);
  skin::SetSelected(treaty, true, false);  // quietly
  tabs->setCurrentIndex(1);
  w.SendNotify(nullptr, QStringLiteral("install"), 1);
  ASSERT_EQ(w.seen.size(), 4u);
  EXPECT_EQ(w.seen[0].type, QStringLiteral("click"));
  EXPECT_EQ(w.seen[0].sender, install);
  EXPECT_EQ(w.seen[1].type, QStringLiteral("selectchanged"));
  EXPECT_EQ(w.seen[1].sender, treaty);
  EXPECT_EQ(w.seen[2].type, QStringLiteral("tabselect"));
  EXPECT_EQ(w.seen[2].value, 1);
  EXPECT_EQ(w.seen[2].extra, 0);
  EXPECT_EQ(w.seen[3].type, QStringLiteral("install"));
  EXPECT_TRUE(skin::IsSelected(treaty));
}

TEST_F(SkinFrameTest, NotificationsQueuedFromAnotherThreadArriveInOrderOnTheWindowThread) {
  TestWindow w(QStringLiteral("testMain.xml"));
  ASSERT_TRUE(w.Create());
  constexpr int kCount = 500;
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i) w.PostNotify(nullptr, QStringLiteral("checknet"), i);
  });
  worker.join();
  EXPECT_TRUE(w.seen.empty());  // nothing is delivered on the worker
  QApplication::processEvents();
  ASSERT_EQ(w.seen.size(), std::size_t(kCount));
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(w.seen[std::size_t(i)].value, i);
    EXPECT_EQ(w.threads[std::size_t(i)], QThread::currentThreadId());
  }
}

TEST_F(SkinFrameTest, ModalBoxRunsItsOwnLoopWhileQueuedEventsKeepArriving) {
  TestWindow owner(QStringLiteral("testMain.xml"));
  ASSERT_TRUE(owner.Create());
  owner.show();
  TestWindow box(QStringLiteral("testBox.xml"), &owner);
  ASSERT_TRUE(box.Create());
  EXPECT_EQ(box.bodyRect().size(), QSize(360, 170));
  EXPECT_EQ(box.captionRect().height(), 30);
  skin::SetText(box.FindControl(QStringLiteral("textLbl")), QStringLiteral("当前磁盘剩余空间低于1GB，请修改安装路径"));
  skin::SetText(box.FindControl(QStringLiteral("captionLbl")), QStringLiteral("温馨提示"));
  box.CenterWindow();
  // Where a client places its windows; elsewhere the compositor does.
  if (skin::WindowsPlaceOtherWindows()) EXPECT_EQ(box.geometry().center(), owner.geometry().center());

  // While the box runs, a worker queues events to the owner; they are handled inside the box's loop,
  // and the last one presses the box's OK button.
  std::thread worker;
  QTimer::singleShot(0, &box, [&] {
    Screenshot(&box, QStringLiteral("toolkit-testBox"));
    worker = std::thread([&] {
      for (int i = 0; i < 3; ++i) owner.PostNotify(nullptr, QStringLiteral("progress"), i);
      owner.PostNotify(nullptr, QStringLiteral("done"));
    });
  });
  owner.onNotify = [&](const SkinNotify& msg) {
    if (msg.type == QLatin1String("done")) {
      qobject_cast<QAbstractButton*>(box.FindControl(QStringLiteral("okBtn")))->click();
    }
  };
  box.onNotify = [&](const SkinNotify& msg) {
    if (msg.type == QLatin1String("click") && msg.sender->objectName() == QLatin1String("okBtn")) box.Close(0);
  };
  EXPECT_TRUE(QApplication::activeModalWidget() == nullptr);
  int result = box.ShowModal();
  worker.join();
  EXPECT_EQ(result, 0);
  ASSERT_EQ(owner.seen.size(), 4u);
  EXPECT_EQ(owner.seen[3].type, QStringLiteral("done"));
  EXPECT_FALSE(box.isVisible());
}

TEST_F(SkinFrameTest, EscIsSwallowedAndCloseRequestsCanBeRefused) {
  TestWindow w(QStringLiteral("testBox.xml"));
  ASSERT_TRUE(w.Create());
  w.show();
  QWidget* ok = w.FindControl(QStringLiteral("okBtn"));
  ok->setFocus();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_TRUE(QApplication::sendEvent(ok, &esc));  // filtered: marked handled
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QApplication::sendEvent(ok, &enter);
  EXPECT_TRUE(w.isVisible());

  w.refuseClose = true;
  w.Close(1);
  QApplication::processEvents();
  EXPECT_TRUE(w.isVisible());
  w.refuseClose = false;
  auto* close = qobject_cast<QAbstractButton*>(w.FindControl(QStringLiteral("closebtn")));
  w.setResult(2);
  close->click();  // the default click handling closes; the result stays
  QApplication::processEvents();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.result(), 2);
}

TEST_F(SkinFrameTest, TheCaptionStripDragsTheWindow) {
  TestWindow w(QStringLiteral("testMain.xml"));
  ASSERT_TRUE(w.Create());
  w.move(100, 100);
  w.show();
  auto press = [&](QWidget* target, QPoint local) {
    QPoint global = target->mapToGlobal(local);
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(local), QPointF(global), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
  };
  auto drag = [&](QPoint global) {
    QMouseEvent move(QEvent::MouseMove, QPointF(w.mapFromGlobal(global)), QPointF(global), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(w.mapFromGlobal(global)), QPointF(global), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &release);
  };
  // A press on the background of the strip (it reaches the window through the root) drags it; where
  // the window system moves windows itself the window is handed over to it instead.
  const QPoint start = w.pos();
  press(w.root(), QPoint(300, 10));
  drag(w.mapToGlobal(QPoint(340, 30)));
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    EXPECT_EQ(w.pos(), start + QPoint(40, 20));
  }
  // Below the strip nothing moves.
  const QPoint here = w.pos();
  press(w.root(), QPoint(300, 100));
  drag(w.mapToGlobal(QPoint(340, 130)));
  EXPECT_EQ(w.pos(), here);
  // A press on a control in the strip is the control's.
  QWidget* min = w.FindControl(QStringLiteral("minbtn"));
  press(min, QPoint(5, 5));
  drag(min->mapToGlobal(QPoint(45, 25)));
  EXPECT_EQ(w.pos(), here);
}

TEST_F(SkinFrameTest, TimersOnControlsNotifyWithTheirIds) {
  TestWindow w(QStringLiteral("testMain.xml"));
  ASSERT_TRUE(w.Create());
  QWidget* root = w.root();
  std::vector<qint64> ids;
  QEventLoop loop;
  w.onNotify = [&](const SkinNotify& msg) {
    if (msg.type != QLatin1String("timer") || msg.sender != root) return;
    ids.push_back(msg.value);
    skin::KillTimer(root, int(msg.value));
    if (ids.size() == 2) loop.quit();
  };
  ASSERT_TRUE(skin::SetTimer(root, 10, 5));
  ASSERT_TRUE(skin::SetTimer(root, 11, 40));
  ASSERT_TRUE(skin::SetTimer(root, 12, 0xFFFFFFFFu));  // clamped, never fires here
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(ids, (std::vector<qint64>{10, 11}));
  EXPECT_TRUE(skin::HasTimer(root, 12));
  EXPECT_FALSE(skin::HasTimer(root, 10));
}

TEST_F(SkinFrameTest, ImagesComeFromThePackageThenTheFolderThenThePath) {
  testing_support::TempDir dir;
  QString folder = QString::fromStdString(dir.path()) + QLatin1Char('/');
  QImage red(4, 4, QImage::Format_ARGB32);
  red.fill(QColor(255, 0, 0, 128));
  QDir().mkpath(folder + QStringLiteral("res/mainWnd"));
  ASSERT_TRUE(red.save(folder + QStringLiteral("res/mainWnd/bg1.png")));
  ASSERT_TRUE(red.save(folder + QStringLiteral("loose.png")));
  skin::SetResourceFolder(folder);

  // No package open: the resource folder, then the path itself.
  EXPECT_EQ(skin::Image(QStringLiteral("res\\mainWnd\\bg1.png")).size(), QSize(4, 4));
  EXPECT_EQ(skin::Image(folder + QStringLiteral("loose.png")).size(), QSize(4, 4));
  EXPECT_TRUE(skin::Image(QStringLiteral("res\\missing.png")).isNull());
  // A high-density screen (any ratio above 1) takes the @2x picture beside it, at ratio 2.
  QImage sharp(8, 8, QImage::Format_ARGB32);
  sharp.fill(Qt::blue);
  ASSERT_TRUE(sharp.save(folder + QStringLiteral("res/mainWnd/bg1@2x.png")));
  for (qreal ratio : {1.25, 1.5, 2.0}) {
    const QImage shown = skin::Image(QStringLiteral("res\\mainWnd\\bg1.png"), ratio);
    EXPECT_EQ(shown.size(), QSize(8, 8)) << ratio;
    EXPECT_EQ(shown.devicePixelRatio(), 2.0) << ratio;
  }
  EXPECT_EQ(skin::Image(QStringLiteral("res\\mainWnd\\bg1.png"), 1.0).size(), QSize(4, 4));

  skin::ResetForTesting();
  ASSERT_TRUE(skin::SetArchive(Skin().archive.constData(), std::size_t(Skin().archive.size())));
  const QImage bg = skin::Image(QStringLiteral("RES\\MAINWND\\BG1.PNG"));
  EXPECT_EQ(bg.size(), QSize(600, 400));  // the package's, not the folder's
  EXPECT_EQ(bg.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(skin::Image(QStringLiteral("res\\图片\\标志.png")).size(), QSize(16, 16));
  // A package without @2x pictures still draws on a high-density screen: its 1x pictures, scaled.
  EXPECT_EQ(skin::Image(QStringLiteral("res\\mainWnd\\bg1.png"), 2.0).size(), QSize(600, 400));
  // With a package open the folder is not consulted, but the path itself still is.
  EXPECT_TRUE(skin::Image(QStringLiteral("loose.png")).isNull());
  EXPECT_EQ(skin::Image(folder + QStringLiteral("loose.png")).size(), QSize(4, 4));
  const QImage half = skin::Image(folder + QStringLiteral("loose.png"));
  EXPECT_EQ(qAlpha(half.pixel(0, 0)), 128);
  EXPECT_EQ(QColor::fromRgba(reinterpret_cast<const QRgb*>(half.constBits())[0]).red(), 128);  // premultiplied
  skin::SetResourceFolder(QString());
}

TEST(SkinFonts, FontsAsLayoutsWriteThem) {
  struct Case {
    const char* text;
    int pixelSize;
    bool bold, underline, italic;
  };
  const Case cases[] = {
      {"微软雅黑,14", 14, false, false, false},
      {"微软雅黑,36,bold", 36, true, false, false},
      {"微软雅黑, 14 ,underline", 14, false, true, false},
      {"微软雅黑,12,Italic,BOLD", 12, true, false, true},
  };
  for (const Case& c : cases) {
    QFont f = skin::ParseFont(QString::fromUtf8(c.text));
    EXPECT_EQ(f.family(), QStringLiteral("微软雅黑")) << c.text;
    EXPECT_EQ(f.pixelSize(), c.pixelSize) << c.text;
    EXPECT_EQ(f.bold(), c.bold) << c.text;
    EXPECT_EQ(f.underline(), c.underline) << c.text;
    EXPECT_EQ(f.italic(), c.italic) << c.text;
  }
  // A size that is not a number leaves the default size.
  EXPECT_EQ(skin::ParseFont(QStringLiteral("微软雅黑,big")).pixelSize(), QFont().pixelSize());
}

TEST(SkinColors, ColoursAsLayoutsWriteThem) {
  EXPECT_EQ(skin::ParseColor(QStringLiteral("#1675FE")), QColor(0x16, 0x75, 0xFE));
  EXPECT_EQ(skin::ParseColor(QStringLiteral("#FF1675FE")), QColor(0x16, 0x75, 0xFE, 0xFF));
  EXPECT_EQ(skin::ParseColor(QStringLiteral("#26003B76")).alpha(), 0x26);
  for (const char* bad : {"", "1675FE", "#1675F", "#GG75FE", "red"}) {
    EXPECT_FALSE(skin::ParseColor(QString::fromLatin1(bad)).isValid()) << bad;
  }
}

// Start-up unpacks the package on a helper thread while Qt starts, and decodes its pictures there; the
// window takes that package and those pictures, the same as it would decode them itself, and damaged
// bytes refused there are refused for the window too.
TEST_F(SkinFrameTest, APackageOpenedAheadIsTheOneTheWindowLoads) {
  CSkinFrame::OpenArchiveAhead(FrameDescriptor{FrameDescriptor::kArchiveResource, 147, {}, {}, {}});
  TestWindow w(QStringLiteral("testMain.xml"));
  ASSERT_TRUE(w.Create());
  EXPECT_TRUE(w.FindControl(QStringLiteral("treatyCb")));
  ASSERT_TRUE(skin::Archive());
  skin::WaitForPicturesDecodedAheadForTesting();
  const QImage ahead = skin::Image(QStringLiteral("RES\\MAINWND\\BG1.PNG"));
  EXPECT_EQ(skin::Image(QStringLiteral("res\\图片\\标志.png")).size(), QSize(16, 16));
  // A package without @2x pictures still draws on a high-density screen: its 1x pictures, scaled.
  EXPECT_EQ(skin::Image(QStringLiteral("res\\mainWnd\\bg1.png"), 2.0).size(), QSize(600, 400));
  skin::ResetForTesting();
  ASSERT_TRUE(skin::SetArchive(Skin().archive.constData(), std::size_t(Skin().archive.size())));
  const QImage own = skin::Image(QStringLiteral("res/mainWnd/bg1.png"));
  EXPECT_EQ(ahead.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(ahead, own);
  EXPECT_EQ(ahead.size(), QSize(600, 400));

  skin::ResetForTesting();
  QByteArray damaged = Skin().archive;
  damaged.truncate(damaged.size() / 2);
  skin::OpenArchiveAhead(damaged.constData(), std::size_t(damaged.size()));
  EXPECT_EQ(skin::Archive(), nullptr);
  EXPECT_FALSE(skin::SetArchive(damaged.constData(), std::size_t(damaged.size())));
  skin::ResetForTesting();
}

TEST_F(SkinFrameTest, MissingResourceGivesAWindowWithoutContent) {
  platform::UnregisterResource("ZIPRES", 147);
  TestWindow w(QStringLiteral("testMain.xml"));
  EXPECT_FALSE(w.Create());
  EXPECT_FALSE(w.initRan);
  EXPECT_EQ(w.root(), nullptr);
}

// Where a client cannot place its windows (Wayland, here weston's headless backend), the shadow is no
// window of its own: the frame draws it in a translucent margin of its surface, which takes no input,
// and a click in the body reaches the control under it. Runs this test program again under weston when
// it is not there already.
TEST_F(SkinFrameTest, OnWaylandTheFrameDrawsItsShadowAndOnlyTheBodyTakesInput) {
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    if (access("/usr/bin/weston", X_OK) != 0) GTEST_SKIP() << "weston is not installed";
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    testing_support::SpawnedChild child(
        {DISPLAY_SESSION, "weston", self,
         "--gtest_filter=SkinFrameTest.OnWaylandTheFrameDrawsItsShadowAndOnlyTheBodyTakesInput"});
    child.CloseInput();
    std::string output;
    for (std::string line; child.ReadLine(line);) output += line + "\n";
    EXPECT_EQ(child.Wait(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  EXPECT_FALSE(skin::WindowsPlaceOtherWindows());
  TestWindow w(QStringLiteral("testMain.xml"));
  ASSERT_TRUE(w.Create());
  TestWindow box(QStringLiteral("testBox.xml"), &w);
  ASSERT_TRUE(box.Create());
  w.show();
  box.show();
  for (int round = 0; round < 20; ++round) QApplication::processEvents();

  // One toplevel each, none for a shadow.
  ASSERT_TRUE(w.shadow());
  EXPECT_EQ(w.shadow()->window(), nullptr);
  int shown = 0;
  for (QWindow* window : QGuiApplication::topLevelWindows()) shown += window->isVisible() ? 1 : 0;
  EXPECT_EQ(shown, 2);
  // The box is the main window's transient: the compositor keeps it over the main window.
  ASSERT_TRUE(box.windowHandle());
  EXPECT_EQ(box.windowHandle()->transientParent(), w.windowHandle());

  // The margin around the 600 x 400 body holds the installer's shadow (size 6, offset 1, 1).
  EXPECT_EQ(w.shadowMargins(), QMargins(5, 5, 7, 7));
  EXPECT_EQ(w.size(), QSize(612, 412));
  EXPECT_EQ(w.bodyRect(), QRect(5, 5, 600, 400));
  EXPECT_EQ(w.root()->geometry(), w.bodyRect());
  EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
  const QImage frame = w.grab().toImage();
  EXPECT_GT(qAlpha(frame.pixel(606, 300)), 0) << "the shadow right of the body";
  EXPECT_LT(qAlpha(frame.pixel(606, 300)), 40);
  EXPECT_EQ(qAlpha(frame.pixel(0, 0)), 0) << "clear beyond the shadow";
  EXPECT_EQ(qAlpha(frame.pixel(300, 200)), 255) << "the body is opaque";
  // Input: the body, corners cut; nothing of the margin.
  const QRegion input = w.windowHandle()->mask();
  EXPECT_TRUE(input.contains(QPoint(300, 200)));
  EXPECT_TRUE(input.contains(QPoint(6, 6)));
  EXPECT_FALSE(input.contains(QPoint(5, 5)));  // the cut corner
  EXPECT_FALSE(input.contains(QPoint(2, 200)));
  EXPECT_FALSE(input.contains(QPoint(606, 300)));
  EXPECT_FALSE(input.contains(QPoint(300, 408)));
  // The caption strip moved with the body.
  EXPECT_EQ(w.captionRect().top(), 5);
  EXPECT_EQ(w.captionRect().left(), 5);

  // A click where the compositor shows the install button (window coordinates, as it delivers them)
  // reaches the button.
  QWidget* install = w.FindControl(QStringLiteral("defaultInstallBtn"));
  ASSERT_TRUE(install);
  const QPoint at = install->mapTo(&w, install->rect().center());
  EXPECT_TRUE(input.contains(at));
  EXPECT_EQ(w.childAt(at), install);
  w.seen.clear();
  QWindow* window = w.windowHandle();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(w.mapToGlobal(at)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(w.mapToGlobal(at)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(window, &press);
  QApplication::sendEvent(window, &release);
  bool clicked = false;
  for (const SkinNotify& msg : w.seen) clicked |= msg.type == QLatin1String("click") && msg.sender == install;
  EXPECT_TRUE(clicked) << "a click in the body's area landed elsewhere";

  // Centring is the compositor's: the window does not move itself.
  const QPoint before = box.pos();
  box.CenterWindow();
  EXPECT_EQ(box.pos(), before);

  // Screenshots through the compositor: the main window with its shadow and the box over it.
  // weston writes what its output shows into the working folder of its screenshooter (our buffers are
  // with it already); each test run takes its own folder.
  testing_support::TempDir shots;
  testing_support::SpawnedChild screenshooter(
      {"sh", "-c", "cd \"$1\" && weston-screenshooter && mv wayland-screenshot*.png main-and-box.png", "sh",
       shots.path()});
  screenshooter.CloseInput();
  EXPECT_EQ(screenshooter.Wait(), 0);
  const QString shot = ScreenshotFolder() + QStringLiteral("/toolkit-wayland-main-and-box.png");
  QFile::remove(shot);
  EXPECT_TRUE(QFile::copy(QString::fromStdString(shots.path()) + QStringLiteral("/main-and-box.png"), shot));
}

// Runs one test of this program again in a child with `env` ("NAME=value") added; the child's verdict
// is the test's.
void RunAgainWith(const std::string& env, const std::string& test) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  testing_support::SpawnedChild child({"env", env, "VOZIZUR_RUN_AGAIN=1", self, "--gtest_filter=" + test});
  child.CloseInput();
  std::string output;
  for (std::string line; child.ReadLine(line);) output += line + "\n";
  EXPECT_EQ(child.Wait(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

int DifferingPixels(const QImage& a, const QImage& b) {
  int differing = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
    for (int x = 0; x < std::min(a.width(), b.width()); ++x) differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  }
  return differing;
}

// Every control a mouse can act on, a keyboard can: each shows a ring (or its focused picture) when
// Tab brings the focus to it, on the accent-filled button too, at ratio 1 and 2; Enter, Return and
// Space click a focused button, Space ticks a focused check box, and Esc does nothing.
TEST_F(SkinFrameTest, EveryMouseActionHasItsKeyAndTheFocusShows) {
  TestWindow w(QStringLiteral("testMain.xml"));
  ASSERT_TRUE(w.Create());
  w.show();
  QApplication::setActiveWindow(&w);
  QApplication::processEvents();
  int focusable = 0;
  for (QWidget* control : w.findChildren<QWidget*>()) {
    if (!(control->focusPolicy() & Qt::TabFocus) || !control->isVisible() || !control->isEnabled()) continue;
    ++focusable;
    SCOPED_TRACE(control->objectName().toStdString());
    w.setFocus(Qt::OtherFocusReason);
    const QImage before = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());
    const QImage after = control->grab().toImage();
    // A ring round the control differs in about its perimeter; a focused picture in its border.
    EXPECT_GE(DifferingPixels(before, after), control->width() + control->height()) << "no visible focus";
  }
  EXPECT_GE(focusable, 5);
  if (qEnvironmentVariableIsSet("VOZIZUR_RUN_AGAIN")) return;  // the keys are the same at any ratio

  QWidget* install = w.FindControl(QStringLiteral("defaultInstallBtn"));
  install->setFocus(Qt::TabFocusReason);
  auto clicks = [&] {
    int n = 0;
    for (const SkinNotify& msg : w.seen) n += msg.type == QLatin1String("click") && msg.sender == install ? 1 : 0;
    return n;
  };
  w.seen.clear();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier,
                    key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QKeyEvent release(QEvent::KeyRelease, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier,
                      key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(install, &press);
    QApplication::sendEvent(install, &release);
  }
  EXPECT_EQ(clicks(), 3) << "Return, Enter and Space each click the focused button";

  QWidget* licence = w.FindControl(QStringLiteral("treatyCb"));
  licence->setFocus(Qt::TabFocusReason);
  const bool ticked = skin::IsSelected(licence);
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QApplication::sendEvent(licence, &space);
  QApplication::sendEvent(licence, &spaceUp);
  EXPECT_NE(skin::IsSelected(licence), ticked);

  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(install, &esc);
  QApplication::processEvents();
  EXPECT_TRUE(w.isVisible());
  install->setFocus(Qt::TabFocusReason);
  Screenshot(&w, QStringLiteral("toolkit-testMain-focus-install"));

  RunAgainWith("QT_SCALE_FACTOR=2", "SkinFrameTest.EveryMouseActionHasItsKeyAndTheFocusShows");
}

}  // namespace
