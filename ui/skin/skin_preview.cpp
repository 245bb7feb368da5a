// Paints every window of the skin as a user would see it, without the window toolkit: each layout is
// built with a plain QUiLoader (the skin classes fall back to their Qt base classes) and its state
// images, colours and fonts are applied through style sheets. Saves one screenshot per window and per
// main-window page, and a sheet of every state family side by side:
//
//   skin_preview <staged skin folder> <output folder>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QUiLoader>

#include <cstdio>
#include <map>
#include <tuple>

namespace {

QString skinDir;
QHash<QString, QString> imagesByName;  // lower-case stored name -> file

void indexImages() {
  QDirIterator it(skinDir, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    imagesByName.insert(QDir(skinDir).relativeFilePath(file).toLower(), file);
  }
}

// The package's name rule: either separator, any letter case. Empty when the image is not stored.
QString imageFile(const QVariant& path) {
  if (!path.isValid()) return {};
  return imagesByName.value(path.toString().replace('\\', '/').toLower());
}

QString prop(const QWidget* w, const char* name) { return w->property(name).toString(); }

QFont fontById(const QWidget* root, int id) {
  QStringList spec = root->property(QByteArray("font") + QByteArray::number(id)).toString().split(',');
  if (spec.size() < 2) spec = root->property("font0").toString().split(',');
  QFont font(spec.value(0));
  font.setPixelSize(spec.value(1).toInt() > 0 ? spec.value(1).toInt() : 14);
  for (const auto& flag : spec.mid(2)) {
    if (flag == "bold") font.setBold(true);
    if (flag == "underline") font.setUnderline(true);
    if (flag == "italic") font.setItalic(true);
  }
  return font;
}

QString borderImage(const QString& file) {
  return file.isEmpty() ? QStringLiteral("border-image: none;")
                        : QStringLiteral("border-image: url(%1) 0 0 0 0 stretch stretch;").arg(file);
}
QString color(const QString& c) {
  if (c.isEmpty()) return {};
  // #AARRGGBB -> rgba()
  if (c.size() == 9) {
    const QColor q = QColor::fromString(c);
    return QStringLiteral("color: rgba(%1,%2,%3,%4);").arg(q.red()).arg(q.green()).arg(q.blue()).arg(q.alpha());
  }
  return QStringLiteral("color: %1;").arg(c);
}

// A state's image, falling back to the normal image when the state has none stored.
QString stateImage(const QWidget* w, const char* state, const char* fallback = "normalimage") {
  const QString f = imageFile(w->property(state));
  return f.isEmpty() ? imageFile(w->property(fallback)) : f;
}

void applySkin(QWidget* root) {
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* w : all) {
    const QString sel = "#" + w->objectName();
    QString css;
    const QVariant fontId = w->property("fontid");
    w->setFont(fontById(root, fontId.isValid() ? fontId.toInt() : 0));
    if (auto* cb = qobject_cast<QCheckBox*>(w)) {
      const int padding = w->property("textpadding").toInt();
      const QString normal = imageFile(w->property("normalimage"));
      if (normal.isEmpty()) {
        css += QStringLiteral(
                   "QCheckBox%1 { spacing: %2px; %3 } QCheckBox%1::indicator { width: 0; height: 0; image: none; "
                   "border: none; background: transparent; }")
                   .arg(sel)
                   .arg(padding)
                   .arg(color(prop(w, "textcolor")));
      } else {
        const QImage indicator(normal);
        css += QStringLiteral("QCheckBox%1 { spacing: %2px; %3 }")
                   .arg(sel)
                   .arg(padding - indicator.width())
                   .arg(color(prop(w, "textcolor")));
        css += QStringLiteral("QCheckBox%1::indicator { width: %2px; height: %3px; image: url(%4); }")
                   .arg(sel)
                   .arg(indicator.width())
                   .arg(indicator.height())
                   .arg(normal);
        css += QStringLiteral("QCheckBox%1::indicator:hover { image: url(%2); }").arg(sel, stateImage(w, "hotimage"));
        css += QStringLiteral("QCheckBox%1::indicator:checked { image: url(%2); }")
                   .arg(sel, stateImage(w, "selectednormalimage"));
        css += QStringLiteral("QCheckBox%1::indicator:checked:hover { image: url(%2); }")
                   .arg(sel, stateImage(w, "selectedhotimage", "selectednormalimage"));
      }
      if (!prop(w, "hottextcolor").isEmpty())
        css += QStringLiteral("QCheckBox%1:hover { %2 }").arg(sel, color(prop(w, "hottextcolor")));
      (void)cb;
    } else if (qobject_cast<QPushButton*>(w)) {
      css += QStringLiteral("QPushButton%1 { border: none; %2 %3 }")
                 .arg(sel, borderImage(imageFile(w->property("normalimage"))), color(prop(w, "textcolor")));
      css += QStringLiteral("QPushButton%1:hover { %2 %3 }")
                 .arg(sel, borderImage(stateImage(w, "hotimage")), color(prop(w, "hottextcolor")));
      css += QStringLiteral("QPushButton%1:pressed { %2 %3 }")
                 .arg(sel, borderImage(stateImage(w, "pushedimage")), color(prop(w, "pushedtextcolor")));
      css += QStringLiteral("QPushButton%1:disabled { %2 %3 }")
                 .arg(sel, borderImage(stateImage(w, "disabledimage")), color(prop(w, "disabledtextcolor")));
    } else if (qobject_cast<QLineEdit*>(w)) {
      const int padding = w->property("textpadding").toInt();
      css += QStringLiteral("QLineEdit%1 { border: none; background: transparent; padding: 0 %2px; %3 %4 }")
                 .arg(sel)
                 .arg(padding)
                 .arg(borderImage(imageFile(w->property("normalimage"))), color(prop(w, "textcolor")));
      css += QStringLiteral("QLineEdit%1:hover { %2 }").arg(sel, borderImage(stateImage(w, "hotimage")));
      css += QStringLiteral("QLineEdit%1:focus { %2 }").arg(sel, borderImage(stateImage(w, "focusedimage")));
      css += QStringLiteral("QLineEdit%1:disabled { %2 }").arg(sel, borderImage(stateImage(w, "disabledimage")));
    } else if (qobject_cast<QProgressBar*>(w)) {
      css += QStringLiteral("QProgressBar%1 { border: none; %2 }")
                 .arg(sel, borderImage(imageFile(w->property("bkimage"))));
      const QString fore = imageFile(w->property("foreimage"));
      css += QStringLiteral(
                 "QProgressBar%1::chunk { background-image: url(%2); background-repeat: no-repeat;"
                 " background-position: left; background-color: transparent; }")
                 .arg(sel, fore);
    } else if (qobject_cast<QLabel*>(w)) {
      css += QStringLiteral("QLabel%1 { %2 %3 }")
                 .arg(sel, borderImage(imageFile(w->property("bkimage"))), color(prop(w, "textcolor")));
    } else if (w->property("bkimage").isValid() || w->property("bkcolor").isValid()) {
      w->setAttribute(Qt::WA_StyledBackground);
      const QString bkcolor = prop(w, "bkcolor");
      css += QStringLiteral("%1 { %2 %3 }")
                 .arg(sel, borderImage(imageFile(w->property("bkimage"))),
                      bkcolor.isEmpty() ? QString() : "background-color: " + bkcolor + ";");
    }
    // The layout's own style sheet (if any) stays; the skin's rules are rebuilt on every call.
    if (!w->property("layoutstylesheet").isValid()) w->setProperty("layoutstylesheet", w->styleSheet());
    w->setStyleSheet(w->property("layoutstylesheet").toString() + css);
  }
}

QWidget* load(const QString& layout) {
  QFile file(QDir(skinDir).filePath(layout));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "skin_preview: cannot read %s\n", qPrintable(file.fileName()));
    return nullptr;
  }
  QUiLoader loader;
  QWidget* root = loader.load(&file);
  if (!root) {
    std::fprintf(stderr, "skin_preview: %s: %s\n", qPrintable(layout), qPrintable(loader.errorString()));
    return nullptr;
  }
  root->setWindowFlag(Qt::FramelessWindowHint);
  applySkin(root);
  root->show();
  return root;
}

QString outDir;
void shoot(QWidget* root, const QString& name) {
  QApplication::processEvents();
  const QString file = QDir(outDir).filePath(name + ".png");
  if (!root->grab().save(file)) std::fprintf(stderr, "skin_preview: cannot save %s\n", qPrintable(file));
  std::printf("%s\n", qPrintable(file));
}

// A part of a window at twice its size, to judge glyphs, edges and spacing.
void detail(QWidget* root, const QRect& part, const QString& name) {
  QApplication::processEvents();
  const QPixmap piece = root->grab(part);
  const QString file = QDir(outDir).filePath("detail-" + name + ".png");
  piece.scaled(piece.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(file);
  std::printf("%s\n", qPrintable(file));
}

template <typename T>
T* child(QWidget* root, const char* name) {
  return root->findChild<T*>(QString::fromLatin1(name));
}

void setBackground(QWidget* root, const QString& image) {
  root->setProperty("bkimage", image);
  applySkin(root);
}

void mainWindow() {
  QWidget* root = load("mainWnd.xml");
  if (!root) return;
  auto* pages = child<QStackedWidget>(root, "mainTabLt");
  auto* title = child<QStackedWidget>(root, "titleTabLt");
  auto* edit = child<QLineEdit>(root, "installDirEdit");
  if (edit) edit->setText("/home/user/.local/share/RodoviZidovuz");
  if (auto* bar = child<QProgressBar>(root, "installPrg")) bar->setValue(35);
  if (auto* text = child<QLabel>(root, "progressLb")) text->setText("正在安装中:35%，请稍候...");
  struct Page {
    int index;
    const char* background;
    int titleItem;
  };
  const Page shown[] = {{0, "res\\mainWnd\\bg1.png", 1},
                        {1, "res\\mainWnd\\bg2.png", 1},
                        {2, "res\\mainWnd\\bg3.png", -1},
                        {3, "res\\mainWnd\\bg4.png", 2}};
  for (const Page& p : shown) {
    if (pages) pages->setCurrentIndex(p.index);
    if (title && p.titleItem >= 0) title->setCurrentIndex(p.titleItem);
    if (auto* back = child<QWidget>(root, "backBtn")) back->setVisible(p.index == 1);
    if (auto* group = child<QWidget>(root, "titleGrpCtn")) group->setVisible(p.index != 2);
    setBackground(root, p.background);
    shoot(root, QStringLiteral("mainWnd-page%1").arg(p.index));
    if (p.index == 0) {
      detail(root, QRect(0, 300, 600, 100), "page0-bottom");
      detail(root, QRect(500, 0, 100, 40), "title-buttons");
    }
    if (p.index == 1) detail(root, QRect(0, 130, 600, 140), "page1-form");
  }
  // The quick-install page with the terms not accepted and install pressed: the hint shows.
  if (pages) pages->setCurrentIndex(0);
  if (title) title->setCurrentIndex(1);
  if (auto* back = child<QWidget>(root, "backBtn")) back->setVisible(false);
  setBackground(root, "res\\mainWnd\\bg1.png");
  for (const char* name : {"treatyCb", "treatyBtn"})
    if (auto* cb = child<QCheckBox>(root, name)) cb->setChecked(false);
  if (auto* b = child<QWidget>(root, "customeBtn")) b->setEnabled(false);
  if (auto* tip = child<QWidget>(root, "tipLbl")) tip->setVisible(true);
  shoot(root, "mainWnd-page0-terms");
  // The custom page with the field focused and the shortcut boxes cleared.
  if (pages) pages->setCurrentIndex(1);
  if (auto* back = child<QWidget>(root, "backBtn")) back->setVisible(true);
  setBackground(root, "res\\mainWnd\\bg2.png");
  for (const char* name : {"createDSCb", "createQSCb"})
    if (auto* cb = child<QCheckBox>(root, name)) cb->setChecked(false);
  root->activateWindow();
  if (edit) edit->setFocus();
  shoot(root, "mainWnd-page1-focus");
  delete root;
}

// Shows every control of a window as if the pointer rested on it (or pressed it): each state image and
// text colour takes the place of the normal one, so that all states can be judged in place at once.
void forceState(QWidget* root, const char* image, const char* textColor, const char* selectedImage) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (imageFile(w->property(image)).size()) w->setProperty("normalimage", w->property(image));
    if (w->property(textColor).isValid()) w->setProperty("textcolor", w->property(textColor));
    if (selectedImage && imageFile(w->property(selectedImage)).size())
      w->setProperty("selectednormalimage", w->property(selectedImage));
  }
  applySkin(root);
}

void stateShots(const char* layout, const char* shot, int page = -1) {
  for (const auto& [state, text, selected, suffix] :
       {std::tuple{"hotimage", "hottextcolor", "selectedhotimage", "hot"},
        std::tuple{"pushedimage", "pushedtextcolor", "selectedpushedimage", "pushed"}}) {
    QWidget* root = load(layout);
    if (!root) return;
    if (page >= 0) {
      if (auto* pages = child<QStackedWidget>(root, "mainTabLt")) pages->setCurrentIndex(page);
      if (auto* title = child<QStackedWidget>(root, "titleTabLt")) title->setCurrentIndex(1);
      if (auto* back = child<QWidget>(root, "backBtn")) back->setVisible(page == 1);
      root->setProperty("bkimage", QStringLiteral("res\\mainWnd\\bg%1.png").arg(page + 1));
    }
    forceState(root, state, text, selected);
    shoot(root, QStringLiteral("%1-%2").arg(QLatin1String(shot), QLatin1String(suffix)));
    delete root;
  }
}

void box(const char* layout, const char* shot, const char* text = nullptr, const char* caption = nullptr) {
  QWidget* root = load(layout);
  if (!root) return;
  if (text)
    if (auto* l = child<QLabel>(root, "textLbl")) l->setText(QString::fromUtf8(text));
  if (caption)
    if (auto* l = child<QLabel>(root, "captionLbl")) l->setText(QString::fromUtf8(caption));
  shoot(root, shot);
  if (QLatin1String(layout) == QLatin1String("exitTipWnd.xml")) detail(root, QRect(0, 0, 400, 40), "exitTip-title");
  delete root;
}

// Every state family of the package in one sheet: each image at its own size on the pages' light band,
// then at twice its size on white.
void stateSheet() {
  std::map<QString, QStringList> families;
  static const QRegularExpression numbered(QStringLiteral("^(.*?)([0-9])\\.png$"));
  for (auto it = imagesByName.cbegin(); it != imagesByName.cend(); ++it) {
    const auto m = numbered.match(QDir(skinDir).relativeFilePath(it.value()));
    // The page backgrounds are seen whole in the page screenshots.
    if (m.hasMatch() && QImage(it.value()).width() < 600) families[m.captured(1)].append(it.value());
  }
  int height = 16, width = 900;
  for (auto& [name, files] : families) {
    files.sort();
    int h = 0;
    for (const auto& f : files) h = std::max(h, QImage(f).height() * 2);
    height += h + 28;
  }
  QImage sheet(width, height, QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  p.setFont(QFont("WenQuanYi Micro Hei", 11));
  int y = 16;
  for (const auto& [name, files] : families) {
    int h = 0;
    for (const auto& f : files) h = std::max(h, QImage(f).height() * 2);
    p.setPen(QColor("#646A73"));
    p.drawText(8, y + 10, name);
    int x = 8;
    const int top = y + 16;
    for (const auto& f : files) {
      const QImage img(f);
      p.fillRect(QRect(x - 4, top - 4, img.width() + 8, img.height() + 8), QColor("#EAF2FF"));
      p.drawImage(x, top, img);
      x += img.width() + 16;
    }
    x += 16;
    for (const auto& f : files) {
      const QImage img(f);
      if (x + img.width() * 2 > width) break;
      p.drawImage(QRect(x, top, img.width() * 2, img.height() * 2), img);
      x += img.width() * 2 + 12;
    }
    y += h + 28;
  }
  p.end();
  const QString file = QDir(outDir).filePath("states.png");
  sheet.save(file);
  std::printf("%s\n", qPrintable(file));
}

void quietFormBuilder(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // A plain loader warns once per skin control that it uses the base class; that is expected here.
  if (message.contains("defaulting to base class")) return;
  std::fprintf(stderr, "%s\n", qPrintable(message));
  if (type == QtFatalMsg) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(quietFormBuilder);
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: skin_preview <staged skin folder> <output folder>\n");
    return 2;
  }
  QFont::insertSubstitution(QString::fromUtf8("微软雅黑"), "WenQuanYi Micro Hei");
  skinDir = QString::fromLocal8Bit(argv[1]);
  outDir = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(outDir);
  indexImages();

  mainWindow();
  box("MessageBox1Wnd.xml", "MessageBox1Wnd", "安装程序检测到Vozizur\r\n正在运行，请退出程序后再安装", "温馨提示");
  box("MessageBox2Wnd.xml", "MessageBox2Wnd", "当前磁盘剩余空间低于1GB，请修改安装路径", "温馨提示");
  box("MessageBox2Wnd.xml", "MessageBox2Wnd-placeholders");
  box("NetworkTipWnd.xml", "NetworkTipWnd");
  box("exitTipWnd.xml", "exitTipWnd");
  box("InstalledPathTipWnd.xml", "InstalledPathTipWnd");
  stateShots("mainWnd.xml", "mainWnd-page0", 0);
  stateShots("mainWnd.xml", "mainWnd-page1", 1);
  stateShots("exitTipWnd.xml", "exitTipWnd");
  stateShots("InstalledPathTipWnd.xml", "InstalledPathTipWnd");
  stateSheet();
  return 0;
}
