// The six layouts of the skin embedded in this executable: each builds from the package with its
// size, caption strip, window attributes, named controls and texts, and leaves a screenshot.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>

#include "platform/resources.h"
#include "tests/support/skin_windows.h"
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
  EXPECT_EQ(skin::Archive()->entries().size(), 75u);
  EXPECT_TRUE(skin::Archive()->Find("res\\mainWnd\\Cb1.png"));
  EXPECT_FALSE(skin::Archive()->Find("res\\mainWnd\\installPrg3.png"));
  EXPECT_EQ(skin::Image(QStringLiteral("res\\mainWnd\\bg1.png")).size(), QSize(600, 400));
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

}  // namespace
