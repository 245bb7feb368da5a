// The six layouts of the skin embedded in this executable: each builds from the package with its
// size, caption strip, window attributes, named controls and texts, and leaves a screenshot.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QStackedWidget>

#include <unistd.h>

#include <cstdlib>

#include "platform/resources.h"
#include "tests/support/skin_windows.h"
#include "tests/support/spawned_child.h"
#include "tests/toolkit/test_skin.h"
#include "toolkit/sequence_controls.h"
#include "toolkit/skin_frame.h"
#include "toolkit/skin_resources.h"
#include "toolkit/skin_widgets.h"

namespace {

using skin::CreateSequenceControl;

class Window : public CSkinFrame {
 public:
  explicit Window(const QString& layout)
      : CSkinFrame(FrameDescriptor{FrameDescriptor::kArchiveResource, 147, {}, layout, {}}) {}

 protected:
  QWidget* CreateControl(const QString& className, QWidget* parent) override {
    return CreateSequenceControl(className, parent);
  }
};

struct Named {
  const char* name;
  const char* text;  // nullptr: not checked
};

// Size and caption: testing_support::SkinWindows().
struct Layout {
  const char* file;  // as the program names it
  std::vector<Named> controls;
  std::vector<const char*> texts;  // shown by some control, named or not
};

const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      {"MainWnd.xml",
       {{"winCtn", nullptr},
        {"titleTabLt", nullptr},
        {"backBtn", nullptr},
        {"titleGrpCtn", nullptr},
        {"minbtn", nullptr},
        {"closebtn", nullptr},
        {"mainTabLt", nullptr},
        {"bTitleLbl1", "Vozizur"},
        {"bTitleLbl2", "Vozizur"},
        {"defaultInstallBtn", nullptr},
        {"tipLbl", nullptr},
        {"treatyCb", "已同意"},
        {"treatyBtn", "《用户许可协议》"},
        {"customeBtn", nullptr},
        {"installDirEdit", nullptr},
        {"chDirBtn", nullptr},
        {"createDSCb", "创建桌面快捷方式"},
        {"createQSCb", "添加到快速启动栏"},
        {"customeInstallBtn", nullptr},
        {"progressAnLb", nullptr},
        {"installingTipLbl", "正在安装中，请耐心等待..."},
        {"progressLb", "正在安装中:0%，请稍候..."},
        {"installPrg", nullptr},
        {"finishedLbl", nullptr},
        {"openProduceBtn", nullptr}},
       {"安装路径： ", "其他选项： ", "安装完成"}},
      {"MessageBox1Wnd.xml",
       {{"captionLbl", "CAPTION"}, {"textLbl", "TEXT"}, {"okBtn", "知道了"}, {"closebtn", nullptr}},
       {}},
      {"MessageBox2Wnd.xml", {{"captionLbl", "CAPTION"}, {"textLbl", "TEXT"}, {"closebtn", nullptr}}, {}},
      {"NetworkTipWnd.xml",
       {{"okBtn", nullptr}, {"closebtn", nullptr}},
       {"温馨提示", "当前网络环境较差，请在网络通畅时进行重试"}},
      {"ExitTipWnd.xml",
       {{"okBtn", nullptr}, {"cancelBtn", nullptr}, {"closebtn", nullptr}},
       {"温馨提示", "您确定要退出安装吗？"}},
      {"InstalledPathTipWnd.xml",
       {{"cancelBtn", "打开软件"}, {"okBtn", "安装最新版本"}, {"closebtn", nullptr}},
       {"温馨提示", "检测到计算机中已存在此软件，修改安装路径后会在新路径下为您重新安装"}},
  };
  return layouts;
}

class SkinLayouts : public testing::Test {
 protected:
  void SetUp() override {
    // The build always embeds the staged skin: a package that is missing is a fault of the build.
    ASSERT_GT(platform::FindResource("ZIPRES", 147).size, 0u) << "no skin embedded in this executable";
  }
};

TEST_F(SkinLayouts, PackageHoldsEveryFileOfTheSkin) {
  Window w(QStringLiteral("MainWnd.xml"));
  ASSERT_TRUE(w.Create());
  ASSERT_TRUE(skin::Archive());
  // The 75 files of the package list and the 68 pictures at twice the size.
  EXPECT_EQ(skin::Archive()->entries().size(), 143u);
  EXPECT_TRUE(skin::Archive()->Find("res\\mainWnd\\Cb1.png"));
  EXPECT_TRUE(skin::Archive()->Find("res\\mainWnd\\Cb1@2x.png"));
  EXPECT_FALSE(skin::Archive()->Find("res\\mainWnd\\installPrg3.png"));
  EXPECT_EQ(skin::Image(QStringLiteral("res\\mainWnd\\bg1.png")).size(), QSize(600, 400));
  // The window icon keeps every size of its file, up to the 256 px a high-density task switcher shows.
  const QList<QSize> sizes = skin::IconFromIco(skin::ReadSkinFile(QStringLiteral("logo.ico"))).availableSizes();
  for (int side : {16, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
}

TEST_F(SkinLayouts, EachLayoutBuildsWithItsControlsAndTexts) {
  ASSERT_EQ(Layouts().size(), testing_support::SkinWindows().size());
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.file);
    Window w(QString::fromUtf8(layout.file));
    ASSERT_TRUE(w.Create(QStringLiteral("Vozizur")));
    const testing_support::SkinWindow& facts = testing_support::SkinWindowNamed(layout.file);
    ASSERT_STREQ(facts.programName, layout.file);
    EXPECT_EQ(w.size(), QSize(facts.width, facts.height));
    EXPECT_EQ(w.captionRect().top(), 0);
    EXPECT_EQ(w.captionRect().bottom() + 1, facts.captionHeight);
    for (const auto& [name, value] : testing_support::SkinWindowRootAttributes()) {
      EXPECT_EQ(w.Attribute(name), QString::fromLatin1(value)) << name;
    }
    EXPECT_EQ(skin::ParseFont(w.Attribute("font0")).pixelSize(), 14);
    for (const Named& c : layout.controls) {
      QWidget* control = w.FindControl(QString::fromLatin1(c.name));
      ASSERT_TRUE(control) << c.name;
      if (c.text) {
        EXPECT_EQ(skin::Text(control).toStdString(), c.text) << c.name;
      }
    }
    QStringList shown;
    for (QWidget* control : w.findChildren<QWidget*>()) shown << skin::Text(control);
    for (const char* text : layout.texts) EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    // Title-bar buttons and every control without text carry a name for assistive technology.
    EXPECT_EQ(w.FindControl(QStringLiteral("closebtn"))->accessibleName(), QStringLiteral("关闭"));
    if (QWidget* min = w.FindControl(QStringLiteral("minbtn"))) {
      EXPECT_EQ(min->accessibleName(), QStringLiteral("最小化"));
    }
    for (QWidget* control : w.findChildren<QWidget*>()) {
      bool interactive = qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
                         qobject_cast<QProgressBar*>(control);
      if (interactive && skin::Text(control).isEmpty()) {
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
      }
    }
    w.show();
    QString base =
        ScreenshotFolder() + QLatin1Char('/') + QString::fromUtf8(layout.file).section(QLatin1Char('.'), 0, 0);
    if (auto* pages = w.FindControl<QStackedWidget>(QStringLiteral("mainTabLt"))) {
      EXPECT_EQ(pages->count(), 4);
      EXPECT_EQ(pages->currentIndex(), 0);
      EXPECT_TRUE(skin::IsSelected(w.FindControl(QStringLiteral("treatyCb"))));
      EXPECT_TRUE(skin::IsSelected(w.FindControl(QStringLiteral("createDSCb"))));
      EXPECT_TRUE(skin::IsSelected(w.FindControl(QStringLiteral("createQSCb"))));
      EXPECT_TRUE(w.FindControl(QStringLiteral("tipLbl"))->isHidden());
      for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        skin::SetBkImage(w.root(), QStringLiteral("res\\mainWnd\\bg%1.png").arg(page + 1));
        EXPECT_TRUE(w.grab().save(base + QStringLiteral("-page%1.png").arg(page)));
      }
    } else {
      EXPECT_TRUE(w.grab().save(base + QStringLiteral(".png")));
    }
  }
}

// Runs this test again in a child whose screens have device pixel ratio `scale` (Qt's scale factor);
// the child's verdict is the test's.
void RunAtScale(const char* test, const char* scale) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  testing_support::SpawnedChild child({"env", std::string("QT_SCALE_FACTOR=") + scale, "VOZIZUR_AT_SCALE=1", self,
                                       std::string("--gtest_filter=") + test});
  child.CloseInput();
  std::string output;
  for (std::string line; child.ReadLine(line);) output += line + "\n";
  EXPECT_EQ(child.Wait(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Pixels of `page` (device pixels) over `rect` (logical) against `picture`, where the picture is
// opaque: how many there are, and how many differ by more than rounding.
std::pair<int, int> CompareOpaque(const QImage& page, const QRect& rect, qreal ratio, const QImage& picture) {
  const QImage shown = page.copy(QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio).toRect())
                           .convertToFormat(QImage::Format_ARGB32)
                           .scaled(picture.size());
  const QImage want = picture.convertToFormat(QImage::Format_ARGB32);
  int opaque = 0, differing = 0;
  for (int y = 0; y < want.height(); ++y) {
    for (int x = 0; x < want.width(); ++x) {
      const QRgb a = want.pixel(x, y), b = shown.pixel(x, y);
      if (qAlpha(a) != 255) continue;
      ++opaque;
      if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 || std::abs(qBlue(a) - qBlue(b)) > 2) {
        ++differing;
      }
    }
  }
  return {opaque, differing};
}

// On a screen of ratio 2 the page is drawn with the pictures made at twice the size, pixel for pixel:
// the big logo shows exactly its @2x picture, which its 1x picture scaled up would not. At 1.5 and 1.25 the
// same pictures serve, scaled down. Screenshots of every page at both ratios.
TEST_F(SkinLayouts, OnAHighDensityScreenThePagesShowTheirPicturesDrawnAtTwiceTheSize) {
  if (!qEnvironmentVariableIsSet("VOZIZUR_AT_SCALE")) {
    for (const char* scale : {"2", "1.5", "1.25"}) {
      SCOPED_TRACE(scale);
      RunAtScale("SkinLayouts.OnAHighDensityScreenThePagesShowTheirPicturesDrawnAtTwiceTheSize", scale);
    }
    return;
  }
  Window w(QStringLiteral("MainWnd.xml"));
  ASSERT_TRUE(w.Create());
  w.show();
  QApplication::processEvents();
  const qreal ratio = w.devicePixelRatioF();
  ASSERT_GT(ratio, 1.0);
  const QImage page = w.grab().toImage();
  EXPECT_EQ(page.size(), (QSizeF(600, 400) * ratio).toSize());

  QWidget* logo = w.FindControl(QStringLiteral("blogoLbl"));
  ASSERT_TRUE(logo);
  const QString path = skin::BkImage(logo);
  const QImage sharp = skin::Image(path, ratio);
  EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
  const QImage normal = skin::Image(path);
  ASSERT_EQ(sharp.size(), normal.size() * 2);
  const QRect rect(logo->mapTo(&w, QPoint(0, 0)), logo->size());
  if (ratio == 2.0) {
    const auto [opaque, differing] = CompareOpaque(page, rect, ratio, sharp);
    ASSERT_GT(opaque, 1000);
    EXPECT_LT(differing, opaque / 100) << "the logo on the page is not its @2x picture";
    // The test tells the two apart: the 1x picture scaled up differs in many of these pixels.
    QImage scaledUp = normal.scaled(sharp.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaledUp.setDevicePixelRatio(1.0);
    QImage fake(page);  // carries the page's ratio: the painter works in logical pixels
    {
      QPainter p(&fake);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.drawImage(QRectF(rect), scaledUp);
    }
    EXPECT_GT(CompareOpaque(fake, rect, ratio, sharp).second, opaque / 50);
  }

  const QString base = ScreenshotFolder() + QStringLiteral("/mainWnd-at-%1").arg(ratio);
  auto* pages = w.FindControl<QStackedWidget>(QStringLiteral("mainTabLt"));
  ASSERT_TRUE(pages);
  for (int index = 0; index < pages->count(); ++index) {
    pages->setCurrentIndex(index);
    skin::SetBkImage(w.root(), QStringLiteral("res\\mainWnd\\bg%1.png").arg(index + 1));
    EXPECT_TRUE(w.grab().save(base + QStringLiteral("-page%1.png").arg(index)));
  }
}

}  // namespace
