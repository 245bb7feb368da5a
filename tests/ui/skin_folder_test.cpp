// The staged skin folder: exactly the package's files, images of the right sizes, and six layouts that
// a plain QUiLoader builds with their named controls, texts, sizes and window attributes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QStringConverter>
#include <QUiLoader>
#include <QXmlStreamReader>

#include <map>
#include <memory>
#include <ostream>
#include <tuple>

#include "tests/support/skin_windows.h"

// Readable failure messages for the Qt values the checks compare.
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
// Lets gtest print a size as "width x height" when a size comparison fails.
inline std::ostream& operator<<(std::ostream& os, const QSize& s) { return os << s.width() << "x" << s.height(); }
// gtest looks for PrintTo overloads when it prints the values of a failed comparison.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s; }
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s; }

namespace {

// The staged folder's path comes from a build definition.
const QString kSkinDir = QStringLiteral(VOZIZUR_SKIN_DIR);

// The package: stored names, "prefix<1..n>.png" families written as {prefix, n}.
struct Family {
  const char* name;
  int count;  // 0: a single file named as is
};
// The order here is the build's listing order, which the first test compares as is. A family entry
// expands to numbered files, so {"res/common/closebtn", 3} stands for closebtn1.png to
// closebtn3.png.
const Family kPackage[] = {
    {"logo.ico", 0},
    {"mainWnd.xml", 0},
    {"MessageBox1Wnd.xml", 0},
    {"MessageBox2Wnd.xml", 0},
    {"NetworkTipWnd.xml", 0},
    {"exitTipWnd.xml", 0},
    {"InstalledPathTipWnd.xml", 0},
    {"res/common/closebtn", 3},
    {"res/common/minbtn", 3},
    {"res/mainWnd/backBtn", 3},
    {"res/mainWnd/bg", 4},
    {"res/mainWnd/blogo.png", 0},
    {"res/mainWnd/cb", 2},
    {"res/mainWnd/customeBtn", 4},
    {"res/mainWnd/installBtn", 4},
    {"res/mainWnd/installDirEdit.png", 0},
    {"res/mainWnd/installDirEdit", 3},
    {"res/mainWnd/installPrg", 2},
    {"res/mainWnd/logo.png", 0},
    {"res/mainWnd/openProduceBtn", 3},
    {"res/mainWnd/tipLbl.png", 0},
    {"res/mainWnd/treatyCb", 4},
    {"res/mainWnd/finishedAnimate/000.png", 0},
    {"res/MessageBoxWnd/againBtn", 3},
    {"res/MessageBoxWnd/cancelBtn", 3},
    {"res/MessageBoxWnd/closeBtn", 3},
    {"res/MessageBoxWnd/coverBtn", 3},
    {"res/MessageBoxWnd/okBtn", 4},
    {"res/MessageBoxWnd/submitBtn", 3},
    {"res/TipWnd/cancelBtn", 4},
    {"res/TipWnd/logo1.png", 0},
    {"res/TipWnd/okBtn", 4},
};
// Every folder the skin stages is listed here, since the first test compares the whole folder
// list.
const char* const kFolders[] = {
    "res", "res/common", "res/mainWnd", "res/mainWnd/finishedAnimate", "res/MessageBoxWnd", "res/TipWnd"};
// Named by the layouts, not stored: they draw nothing.
const char* const kMissing[] = {"res/common/minbtn4.png",          "res/common/closebtn4.png",
                                "res/mainWnd/backBtn4.png",        "res/mainWnd/installDirEdit4.png",
                                "res/mainWnd/openProduceBtn4.png", "res/mainWnd/Cb4.png",
                                "res/mainWnd/installPrg3.png"};

// The files come out in kPackage order, with families expanded in their numbered order.
QStringList packageFiles() {
  QStringList files;
  for (const Family& f : kPackage) {
    if (f.count == 0)
      files << QString::fromLatin1(f.name);
    else
      for (int i = 1; i <= f.count; ++i) files << QStringLiteral("%1%2.png").arg(QLatin1String(f.name)).arg(i);
  }
  return files;
}

// Paths are made relative to the skin folder and sorted, so listings compare as plain lists. kind
// selects files or folders.
QStringList stagedEntries(QDir::Filters kind) {
  QStringList out;
  QDirIterator it(kSkinDir, kind | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(kSkinDir).relativeFilePath(it.next());
  out.sort();
  return out;
}

// The package's name rule: "\" or "/", any letter case; the stored file or an empty string.
QString resolve(QString name) {
  name.replace('\\', '/');
  for (const QString& stored : stagedEntries(QDir::Files))
    if (stored.compare(name, Qt::CaseInsensitive) == 0) return QDir(kSkinDir).filePath(stored);
  return {};
}

QByteArray readStaged(const QString& name) {
  QFile f(QDir(kSkinDir).filePath(name));
  // A file that cannot be opened reads as empty, which the layout test then rejects.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The package's files, each PNG followed by its high-density picture ("@2x" before ".png").
QStringList withHighDensityPictures(const QStringList& files) {
  QStringList out;
  for (const QString& name : files) {
    out << name;
    if (name.endsWith(".png")) out << name.chopped(4) + "@2x.png";
  }
  return out;
}

TEST(SkinFolder, HoldsExactlyThePackagesFilesAndFolders) {
  QStringList expected = packageFiles();
  EXPECT_EQ(expected.size(), 75);
  expected = withHighDensityPictures(expected);
  EXPECT_EQ(expected.size(), 143);
  const QStringList listed = QString::fromUtf8(VOZIZUR_SKIN_FILES).split('|');
  // The build's list must hold the same names in the same order, not just the same set.
  EXPECT_EQ(listed, expected) << "the build lists the staged files in the package's order";
  expected.sort();
  // After sorting, the staged folder must hold these files and no others.
  EXPECT_EQ(stagedEntries(QDir::Files), expected);
  QStringList folders;
  for (const char* f : kFolders) folders << QString::fromLatin1(f);
  folders.sort();
  EXPECT_EQ(stagedEntries(QDir::Dirs), folders);
  for (const char* missing : kMissing) EXPECT_TRUE(resolve(QString::fromLatin1(missing)).isEmpty()) << missing;
}

TEST(SkinFolder, ImagesDecodeAndEveryStateFamilyHasOneSize) {
  std::map<QString, QSize> familySize;
  // The non-digit before the final 1 to 4 keeps "000.png" out. "logo1.png" matches and becomes a
  // family of its own, which together with the 19 numbered families in kPackage makes the 20
  // counted below.
  static const QRegularExpression numbered(QStringLiteral("^(.*\\D)[1-4]\\.png$"));
  for (const QString& name : packageFiles()) {
    if (!name.endsWith(".png")) continue;
    const QImage image(QDir(kSkinDir).filePath(name));
    ASSERT_FALSE(image.isNull()) << name;
    EXPECT_TRUE(image.hasAlphaChannel()) << name;
    const auto m = numbered.match(name);
    if (!m.hasMatch()) continue;
    // The first image of a family sets its size, and each later member must equal it.
    auto [it, first] = familySize.emplace(m.captured(1), image.size());
    EXPECT_EQ(image.size(), it->second) << name << " differs from the rest of its state family";
  }
  EXPECT_EQ(familySize.size(), 20u);
  EXPECT_EQ(familySize.at("res/mainWnd/bg"), QSize(600, 400));
  for (int i = 1; i <= 4; ++i)
    EXPECT_EQ(QImage(QDir(kSkinDir).filePath(QStringLiteral("res/mainWnd/bg%1.png").arg(i))).size(), QSize(600, 400));
  // The sizes the layouts draw these images at (stretched images keep their corners undistorted).
  const std::pair<const char*, QSize> natural[] = {
      {"res/mainWnd/installBtn", {200, 48}},  {"res/mainWnd/openProduceBtn", {200, 48}},
      {"res/mainWnd/treatyCb", {14, 14}},     {"res/mainWnd/cb", {14, 14}},
      {"res/common/closebtn", {24, 24}},      {"res/MessageBoxWnd/closeBtn", {15, 15}},
      {"res/MessageBoxWnd/okBtn", {104, 34}}, {"res/TipWnd/okBtn", {100, 30}},
      {"res/TipWnd/cancelBtn", {100, 30}},    {"res/MessageBoxWnd/cancelBtn", {132, 34}}};
  for (const auto& [family, size] : natural) EXPECT_EQ(familySize.at(family), size) << family;
  EXPECT_EQ(QImage(QDir(kSkinDir).filePath("res/TipWnd/logo1.png")).size(), QSize(40, 40));
  // The bar image's height of 8 matches the 8 px bar in the main layout.
  EXPECT_EQ(QImage(QDir(kSkinDir).filePath("res/mainWnd/installPrg1.png")).height(), 8);
}

// Each picture at twice the size is drawn anew from its source, not the 1x picture scaled up: a
// high-density screen shows it sharp.
TEST(SkinFolder, EveryPictureHasAHighDensityOneDrawnAtTwiceTheSize) {
  for (const QString& name : packageFiles()) {
    if (!name.endsWith(".png")) continue;
    const QImage normal(QDir(kSkinDir).filePath(name));
    const QImage sharp(QDir(kSkinDir).filePath(name.chopped(4) + "@2x.png"));
    ASSERT_FALSE(sharp.isNull()) << name;
    EXPECT_EQ(sharp.size(), normal.size() * 2) << name;
    EXPECT_TRUE(sharp.hasAlphaChannel()) << name;
    // Scaled up, the 1x picture differs from the one drawn at 2x wherever it has an edge; a picture
    // with no edge at all (a flat fill) would not tell, and the skin has none.
    const QImage scaled = normal.convertToFormat(QImage::Format_ARGB32)
                              .scaled(sharp.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage drawn = sharp.convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      const auto* a = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
      const auto* b = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
      for (int x = 0; x < drawn.width(); ++x) {
        // A pixel counts as differing when its alpha or its gray level is more than 3 apart. The
        // tolerance allows for small rounding.
        if (std::abs(qAlpha(a[x]) - qAlpha(b[x])) > 3 || std::abs(qGray(a[x]) - qGray(b[x])) > 3) ++differing;
      }
    }
    EXPECT_GT(differing, 0) << name << "@2x looks like the 1x picture scaled up";
  }
}

TEST(SkinFolder, WindowIconHoldsSeveralSizes) {
  QImageReader reader(QDir(kSkinDir).filePath("logo.ico"), "ico");
  ASSERT_TRUE(reader.canRead()) << qPrintable(reader.errorString());
  QSet<int> sizes;
  // Every image in the icon file is read, and its width is recorded as one of the sizes it holds.
  do {
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << qPrintable(reader.errorString());
    sizes.insert(image.width());
  } while (reader.jumpToNextImage());
  for (int s : {16, 32, 48}) EXPECT_TRUE(sizes.contains(s)) << s;
}

// The names use the stored case, so here the exit tip is "exitTipWnd.xml".
const char* const kLayouts[] = {"mainWnd.xml",       "MessageBox1Wnd.xml", "MessageBox2Wnd.xml",
                                "NetworkTipWnd.xml", "exitTipWnd.xml",     "InstalledPathTipWnd.xml"};

TEST(SkinLayoutFiles, AreUtf8WithoutBomWithCrlfLineEnds) {
  for (const char* layout : kLayouts) {
    const QByteArray bytes = readStaged(layout);
    ASSERT_FALSE(bytes.isEmpty()) << layout;
    // These three bytes are the UTF-8 byte-order mark.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << layout;
    auto decode = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decode(bytes);
    EXPECT_FALSE(decode.hasError()) << layout;
    // The LF count equals the CRLF count only if every LF follows a CR. The CR check below
    // likewise rules out any lone CR.
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << layout;
    EXPECT_EQ(bytes.count('\r'), bytes.count("\r\n")) << layout;
    EXPECT_TRUE(text.contains(QStringLiteral("微软雅黑"))) << layout;
  }
}

// Every class a layout uses is Qt's own or declared as a custom widget with its Qt base class, so that
// Qt Designer and a plain loader can open it; every image a control names is stored or known missing.
TEST(SkinLayoutFiles, DeclareTheirCustomWidgetsAndNameOnlyKnownImages) {
  static const QSet<QString> imageProperties = {"bkimage",
                                                "normalimage",
                                                "hotimage",
                                                "pushedimage",
                                                "disabledimage",
                                                "focusedimage",
                                                "foreimage",
                                                "selectednormalimage",
                                                "selectedhotimage",
                                                "selectedpushedimage",
                                                "selecteddisabledimage"};
  QSet<QString> missing;
  for (const char* m : kMissing) missing.insert(QString::fromLatin1(m).toLower());
  for (const char* layout : kLayouts) {
    QXmlStreamReader xml(readStaged(layout));
    QSet<QString> used;
    std::map<QString, std::pair<QString, QString>> declared;  // class -> (extends, header)
    // State carries across elements: a string is judged by the latest property opened before it,
    // and a custom widget's class and base class are held until its header arrives.
    QString property, customClass, customExtends;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      const auto name = xml.name();
      if (name == u"widget") {
        used.insert(xml.attributes().value("class").toString());
      } else if (name == u"property") {
        property = xml.attributes().value("name").toString();
      } else if (name == u"string" && imageProperties.contains(property)) {
        const QString path = xml.readElementText();
        // A path may use backslashes. resolve handles them and any letter case, and the
        // known-missing check is brought to the same form before the lookup.
        EXPECT_TRUE(!resolve(path).isEmpty() || missing.contains(QString(path).replace('\\', '/').toLower()))
            << layout << ": " << property.toStdString() << " " << path.toStdString();
      } else if (name == u"class") {
        customClass = xml.readElementText();
      } else if (name == u"extends") {
        customExtends = xml.readElementText();
      } else if (name == u"header") {
        // A header completes an entry, so the class and base class read just before it are stored
        // with it.
        declared[customClass] = {customExtends, xml.readElementText()};
      }
    }
    ASSERT_FALSE(xml.hasError()) << layout << ": " << xml.errorString().toStdString();
    for (const QString& cls : used) {
      // A class name starting with Q is taken to be Qt's own.
      if (cls.startsWith('Q')) continue;
      ASSERT_TRUE(declared.count(cls)) << layout << ": " << cls.toStdString() << " is not declared";
      EXPECT_TRUE(declared[cls].first.startsWith('Q')) << cls.toStdString();
      EXPECT_EQ(declared[cls].second, "toolkit/skin_widgets.h") << cls.toStdString();
    }
  }
}

std::unique_ptr<QWidget> load(const char* layout) {
  QFile file(QDir(kSkinDir).filePath(layout));
  // Returns null if the file cannot be opened. The loaded root has no parent, so the unique_ptr
  // owns the whole tree.
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  QUiLoader loader;
  return std::unique_ptr<QWidget>(loader.load(&file));
}

// Size, caption and the root's attributes: testing_support::SkinWindows().
struct WindowRow {
  const char* layout;
  const char* root;
  // Each font entry is a pixel size with an optional style, and it is appended to the font family.
  std::vector<const char*> fonts;  // font0, font1, ...
};
const WindowRow kWindows[] = {
    {"mainWnd.xml", "winCtn", {"14", "16", "14", "12", "24", "36,bold", "18", "14,underline", "20", "40"}},
    {"MessageBox1Wnd.xml", "root", {"14", "14"}},
    {"MessageBox2Wnd.xml", "root", {"14", "14"}},
    {"NetworkTipWnd.xml", "root", {"14", "14"}},
    {"exitTipWnd.xml", "root", {"14", "16", "14", "14,underline", "12", "30"}},
    {"InstalledPathTipWnd.xml", "root", {"14", "14"}},
};

TEST(SkinLayoutFiles, RootsCarrySizeCaptionShadowAndFonts) {
  // The table must describe each window of SkinWindows exactly once.
  ASSERT_EQ(std::size(kWindows), testing_support::SkinWindows().size());
  for (const WindowRow& w : kWindows) {
    SCOPED_TRACE(w.layout);
    const testing_support::SkinWindow& facts = testing_support::SkinWindowNamed(w.layout);
    ASSERT_STREQ(facts.stagedFile, w.layout);
    const auto root = load(w.layout);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->objectName(), w.root);
    EXPECT_EQ(root->size(), QSize(facts.width, facts.height));
    // The caption property holds four numbers, with the last being the caption height from
    // SkinWindows.
    EXPECT_EQ(root->property("caption").toString(), QStringLiteral("0,0,0,%1").arg(facts.captionHeight));
    for (const auto& [name, value] : testing_support::SkinWindowRootAttributes()) {
      EXPECT_EQ(root->property(name).toString(), value) << name;
    }
    // font0 to font9 are checked. The listed ones must match, so exitTipWnd's font3 must read
    // "微软雅黑,14,underline", and the rest must be absent.
    for (size_t i = 0; i < 10; ++i) {
      const QVariant font = root->property(QByteArray("font") + QByteArray::number(qulonglong(i)));
      if (i < w.fonts.size())
        EXPECT_EQ(font.toString(), QStringLiteral("微软雅黑,") + w.fonts[i]) << "font" << i;
      else
        EXPECT_FALSE(font.isValid()) << "font" << i;
    }
  }
}

// Named controls: Qt base class, text shown (null: none), accessible name (the text when it shows one),
// size where it is fixed, and state.
struct ControlRow {
  const char* layout;
  const char* name;
  const char* base;
  const char* text;
  // When the control has no accessible name, its shown text is compared instead.
  const char* accessible;
  // The default QSize is invalid, so rows without a size skip the size check.
  QSize size = {};
  enum { Any, Hidden, Checked } state = Any;
};
const ControlRow kControls[] = {
    {"mainWnd.xml", "titleTabLt", "QStackedWidget", nullptr, nullptr},
    {"mainWnd.xml", "backBtn", "QPushButton", "", "返回", {24, 24}, ControlRow::Hidden},
    {"mainWnd.xml", "titleGrpCtn", "QWidget", nullptr, nullptr},
    {"mainWnd.xml", "minbtn", "QPushButton", "", "最小化"},
    {"mainWnd.xml", "closebtn", "QPushButton", "", "关闭"},
    {"mainWnd.xml", "mainTabLt", "QStackedWidget", nullptr, nullptr},
    {"mainWnd.xml", "bTitleLbl1", "QLabel", "Vozizur", nullptr},
    {"mainWnd.xml", "bTitleLbl2", "QLabel", "Vozizur", nullptr},
    {"mainWnd.xml", "defaultInstallBtn", "QPushButton", "立即安装", "立即安装", {200, 48}},
    {"mainWnd.xml", "tipLbl", "QLabel", nullptr, nullptr, {}, ControlRow::Hidden},
    {"mainWnd.xml", "treatyCb", "QCheckBox", "已同意", "已同意", {}, ControlRow::Checked},
    {"mainWnd.xml", "treatyBtn", "QCheckBox", "《用户许可协议》", "《用户许可协议》"},
    {"mainWnd.xml", "customeBtn", "QPushButton", "自定义安装", "自定义安装"},
    {"mainWnd.xml", "installDirEdit", "QLineEdit", "", "安装路径"},
    {"mainWnd.xml", "chDirBtn", "QPushButton", "浏览", "浏览"},
    {"mainWnd.xml", "createDSCb", "QCheckBox", "创建桌面快捷方式", "创建桌面快捷方式", {}, ControlRow::Checked},
    {"mainWnd.xml", "createQSCb", "QCheckBox", "添加到快速启动栏", "添加到快速启动栏", {}, ControlRow::Checked},
    {"mainWnd.xml", "customeInstallBtn", "QPushButton", "立即安装", "立即安装", {200, 48}},
    {"mainWnd.xml", "progressAnLb", "QLabel", nullptr, nullptr},
    {"mainWnd.xml", "installingTipLbl", "QLabel", "正在安装中，请耐心等待...", nullptr, {}, ControlRow::Hidden},
    {"mainWnd.xml", "progressLb", "QLabel", "正在安装中:0%，请稍候...", nullptr},
    {"mainWnd.xml", "installPrg", "QProgressBar", nullptr, "安装进度"},
    {"mainWnd.xml", "finishedLbl", "QLabel", nullptr, nullptr},
    {"mainWnd.xml", "openProduceBtn", "QPushButton", "立即体验", "立即体验", {200, 48}},
    {"MessageBox1Wnd.xml", "captionLbl", "QLabel", "CAPTION", nullptr},
    {"MessageBox1Wnd.xml", "textLbl", "QLabel", "TEXT", nullptr},
    {"MessageBox1Wnd.xml", "okBtn", "QPushButton", "知道了", "知道了", {100, 34}},
    {"MessageBox1Wnd.xml", "closebtn", "QPushButton", "", "关闭", {15, 15}},
    {"MessageBox2Wnd.xml", "captionLbl", "QLabel", "CAPTION", nullptr},
    {"MessageBox2Wnd.xml", "textLbl", "QLabel", "TEXT", nullptr},
    {"MessageBox2Wnd.xml", "closebtn", "QPushButton", "", "关闭", {15, 15}},
    {"NetworkTipWnd.xml", "okBtn", "QPushButton", nullptr, "重试", {104, 34}},
    {"NetworkTipWnd.xml", "closebtn", "QPushButton", "", "关闭", {15, 15}},
    {"exitTipWnd.xml", "okBtn", "QPushButton", nullptr, "确定", {100, 30}},
    {"exitTipWnd.xml", "cancelBtn", "QPushButton", nullptr, "取消", {100, 30}},
    {"exitTipWnd.xml", "closebtn", "QPushButton", "", "关闭", {24, 24}},
    {"InstalledPathTipWnd.xml", "cancelBtn", "QPushButton", "打开软件", "打开软件", {132, 34}},
    {"InstalledPathTipWnd.xml", "okBtn", "QPushButton", "安装最新版本", "安装最新版本", {132, 34}},
    {"InstalledPathTipWnd.xml", "closebtn", "QPushButton", "", "关闭", {15, 15}},
};

// Only buttons, labels and line edits count as showing text. Every other widget shows an empty
// string.
QString shownText(const QWidget* w) {
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  return {};
}

TEST(SkinLayoutFiles, HaveTheirNamedControlsWithTextsNamesAndSizes) {
  std::map<std::string, std::unique_ptr<QWidget>> roots;
  for (const ControlRow& c : kControls) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.name);
    // Roots are cached per layout, so each layout is loaded once however many rows name it.
    auto& root = roots[c.layout];
    if (!root) root = load(c.layout);
    ASSERT_TRUE(root);
    const auto found = root->findChildren<QWidget*>(QString::fromLatin1(c.name));
    // Exactly one match is required, so a name used twice in a layout fails.
    ASSERT_EQ(found.size(), 1);
    QWidget* w = found.front();
    EXPECT_TRUE(w->inherits(c.base)) << w->metaObject()->className();
    if (c.text) {
      EXPECT_EQ(shownText(w), QString::fromUtf8(c.text));
    }
    if (c.accessible) {
      const QString name = w->accessibleName().isEmpty() ? shownText(w) : w->accessibleName();
      EXPECT_EQ(name, QString::fromUtf8(c.accessible));
    }
    if (c.size.isValid()) {
      EXPECT_EQ(w->size(), c.size);
    }
    if (c.state == ControlRow::Hidden) {
      EXPECT_TRUE(w->isHidden());
    }
    if (c.state == ControlRow::Checked) {
      // Only check boxes carry the Checked state in the table, so the cast is not null.
      EXPECT_TRUE(qobject_cast<QCheckBox*>(w)->isChecked());
    }
  }
}

TEST(SkinLayoutFiles, TipBoxesShowTheirFixedTexts) {
  const std::pair<const char*, std::vector<const char*>> fixed[] = {
      {"NetworkTipWnd.xml", {"温馨提示", "当前网络环境较差，请在网络通畅时进行重试"}},
      {"exitTipWnd.xml", {"温馨提示", "您确定要退出安装吗？"}},
      {"InstalledPathTipWnd.xml", {"温馨提示", "检测到计算机中已存在此软件，修改安装路径后会在新路径下为您重新安装"}},
      {"mainWnd.xml", {"安装路径： ", "其他选项： ", "安装完成"}},
  };
  for (const auto& [layout, texts] : fixed) {
    const auto root = load(layout);
    ASSERT_TRUE(root) << layout;
    QStringList shown;
    for (const QLabel* l : root->findChildren<QLabel*>()) shown << l->text();
    for (const char* t : texts) EXPECT_TRUE(shown.contains(QString::fromUtf8(t))) << layout << ": " << t;
    // The tip boxes have no placeholders for a caller's text.
    if (std::string(layout) != "mainWnd.xml") {
      // The tip boxes have no TEXT or CAPTION labels, which is why a caller's texts are not shown
      // in them.
      EXPECT_FALSE(root->findChild<QWidget*>("textLbl")) << layout;
      EXPECT_FALSE(root->findChild<QWidget*>("captionLbl")) << layout;
    }
  }
}

TEST(SkinLayoutFiles, MainWindowPagesAndSequenceLabels) {
  const auto root = load("mainWnd.xml");
  ASSERT_TRUE(root);
  auto* pages = root->findChild<QStackedWidget*>("mainTabLt");
  ASSERT_TRUE(pages);
  // The main window has four pages, and it starts on the first one.
  ASSERT_EQ(pages->count(), 4);
  EXPECT_EQ(pages->currentIndex(), 0);
  const std::vector<std::vector<const char*>> onPage = {
      {"bTitleLbl1", "defaultInstallBtn", "tipLbl", "treatyCb", "treatyBtn", "customeBtn"},
      {"bTitleLbl2", "installDirEdit", "chDirBtn", "createDSCb", "createQSCb", "customeInstallBtn"},
      {"progressAnLb", "installingTipLbl", "progressLb", "installPrg"},
      {"finishedLbl", "openProduceBtn"}};
  for (int i = 0; i < 4; ++i)
    for (const char* name : onPage[i]) EXPECT_TRUE(pages->widget(i)->findChild<QWidget*>(name)) << i << " " << name;
  auto* title = root->findChild<QStackedWidget*>("titleTabLt");
  ASSERT_TRUE(title);
  ASSERT_EQ(title->count(), 3);
  EXPECT_TRUE(title->widget(1)->findChild<QWidget*>("backBtn"));
  // Title pages 0 and 2 are empty. Only page 1 holds the back button.
  EXPECT_TRUE(title->widget(0)->findChildren<QWidget*>().isEmpty());
  EXPECT_TRUE(title->widget(2)->findChildren<QWidget*>().isEmpty());
  auto* group = root->findChild<QWidget*>("titleGrpCtn");
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->findChild<QWidget*>("minbtn") && group->findChild<QWidget*>("closebtn"));
  EXPECT_EQ(root->property("bkimage").toString(), "res\\mainWnd\\bg1.png");
  // Everything under the caption strip stays clear of it.
  EXPECT_EQ(pages->geometry().top(), 35);

  auto* progressAn = root->findChild<QWidget*>("progressAnLb");
  ASSERT_TRUE(progressAn);
  // The animation label's row is hidden, and the layout gives it a single frame.
  EXPECT_TRUE(progressAn->parentWidget()->isHidden()) << "its row is hidden";
  EXPECT_EQ(progressAn->property("sequencebkimage").toString(), "res\\mainWnd\\progressAnimate\\%.3d.png");
  EXPECT_EQ(progressAn->property("sequencecount").toString(), "1");
  EXPECT_EQ(progressAn->property("sequencespan").toString(), "30");
  auto* finished = root->findChild<QWidget*>("finishedLbl");
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->property("bkimage").toString(), "res\\mainWnd\\finishedAnimate\\000.png");
  EXPECT_FALSE(finished->property("sequencebkimage").isValid());
  EXPECT_EQ(finished->property("sequencecount").toString(), "0");
  EXPECT_EQ(finished->property("sequenceloop").toString(), "false");
  auto* bar = root->findChild<QProgressBar*>("installPrg");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_EQ(bar->height(), 8);
}

// A text fits a control at its font (the WenQuanYi substitute): a single line with 8 px of air at both
// ends (or after the image of a check box), a wrapped one without any line cut off.
void expectFits(const QWidget* root, const QWidget* w, const QString& text) {
  // fontid picks one of the root's fontN entries, and font0 is used when the control has none. An
  // entry such as "微软雅黑,36,bold" gives a 36 px bold font.
  const QVariant id = w->property("fontid");
  const QStringList spec =
      root->property(QByteArray("font") + QByteArray::number(id.isValid() ? id.toInt() : 0)).toString().split(',');
  QFont font(spec.value(0));
  font.setPixelSize(spec.value(1).toInt());
  font.setBold(spec.contains("bold"));
  const QFontMetrics fm(font);
  // textpadding is 0 when absent, and the padding is taken off the room available for the text.
  const int padding = w->property("textpadding").toInt();
  const int room = w->width() - padding;
  if (auto* label = qobject_cast<const QLabel*>(w); label && label->wordWrap()) {
    // The rectangle is 10000 px tall so the height is not limited, and the needed height can then
    // be compared with the label's.
    const QRect need = fm.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap | Qt::AlignCenter, text);
    EXPECT_LE(need.width(), room) << text;
    EXPECT_LE(need.height(), w->height()) << text;
    return;
  }
  // A single line needs 8 px at each end, or 8 after the padding. For example, a 200 px button
  // with no padding fits text up to 184 px wide.
  EXPECT_GE(room, fm.horizontalAdvance(text) + (padding ? 8 : 16)) << text;
  EXPECT_GE(w->height(), fm.height()) << text;
}

TEST(SkinLayoutFiles, TextsFitTheirControls) {
  for (const WindowRow& row : kWindows) {
    const auto root = load(row.layout);
    ASSERT_TRUE(root);
    for (QWidget* w : root->findChildren<QWidget*>()) {
      const QString text = shownText(w);
      // Line edits are skipped, since their text is what the user types.
      if (text.isEmpty() || qobject_cast<QLineEdit*>(w)) continue;
      if (w->parentWidget()->layout()) continue;  // a product-name label, sized to its text by the program
      SCOPED_TRACE(std::string(row.layout) + " " + w->objectName().toStdString());
      expectFits(root.get(), w, text);
    }
  }
}

// The longest texts the program puts into the layouts' controls fit as well.
TEST(SkinLayoutFiles, ProgramTextsFitTheirControls) {
  // These are the program's longest texts for each control. The running-product text uses CRLF
  // here.
  const std::tuple<const char*, const char*, const char*> texts[] = {
      {"mainWnd.xml", "progressLb", "正在安装中:100%，请耐心等待..."},
      {"MessageBox1Wnd.xml", "textLbl", "安装程序检测到Vozizur\r\n正在运行，请退出程序后再安装"},
      {"MessageBox1Wnd.xml", "captionLbl", "温馨提示"},
      {"MessageBox2Wnd.xml", "textLbl", "当前磁盘剩余空间低于1GB，请修改安装路径"},
      {"MessageBox2Wnd.xml", "textLbl", "当前网络环境较差，请在网络通畅时进行安装"},
      {"MessageBox2Wnd.xml", "captionLbl", "温馨提示"},
  };
  for (const auto& [layout, name, text] : texts) {
    const auto root = load(layout);
    ASSERT_TRUE(root) << layout;
    const QWidget* w = root->findChild<QWidget*>(name);
    ASSERT_TRUE(w) << layout << " " << name;
    expectFits(root.get(), w, QString::fromUtf8(text));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Tests run without a display unless a Qt platform was chosen from outside.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A plain loader builds each skin control as its Qt base class and says so once per control.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Only the loader's warning about building a custom class as its base class is dropped. Every
    // other message still reaches stderr.
    if (type == QtWarningMsg && message.contains("defaulting to base class")) return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
  });
  QApplication app(argc, argv);
  // Text is measured in the substitute font, which the fit tests depend on.
  QFont::insertSubstitution(QStringLiteral("微软雅黑"), QStringLiteral("WenQuanYi Micro Hei"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
