#include "tests/toolkit/test_skin.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <stdexcept>

#include "tools/skin_packer.h"

namespace {

QImage Blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

QImage Button(int w, int h, QColor fill) {
  QImage image = Blank(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(0, 0, w, h), 4, 4);
  return image;
}

QImage Outline(int w, int h, QColor line) {
  QImage image = Blank(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(line, 1));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
  return image;
}

QImage Glyph(bool close, QColor colour) {
  QImage image = Blank(24, 24);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, 1.5));
  if (close) {
    p.drawLine(QPointF(7, 7), QPointF(17, 17));
    p.drawLine(QPointF(17, 7), QPointF(7, 17));
  } else {
    p.drawLine(QPointF(7, 12), QPointF(17, 12));
  }
  return image;
}

QImage CheckBox(bool checked) {
  QImage image = Blank(14, 14);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  if (checked) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x16, 0x75, 0xFE));
    p.drawRoundedRect(QRectF(0, 0, 14, 14), 2, 2);
    p.setPen(QPen(Qt::white, 1.6));
    p.drawPolyline(QPolygonF({QPointF(3.5, 7), QPointF(6, 9.5), QPointF(10.5, 4.5)}));
  } else {
    p.setPen(QPen(QColor(0xDE, 0xE0, 0xE3), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 2, 2);
  }
  return image;
}

QImage Background() {
  QImage image(600, 400, QImage::Format_ARGB32);
  QPainter p(&image);
  QLinearGradient band(0, 0, 0, 160);
  band.setColorAt(0, QColor(0xEA, 0xF2, 0xFF));
  band.setColorAt(1, Qt::white);
  p.fillRect(image.rect(), band);
  return image;
}

QImage Frame(int n) {
  QImage image = Blank(80, 80);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x16, 0x75, 0xFE), 6, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(QRectF(10, 10, 60, 60), n * 120 * 16, 90 * 16);
  return image;
}

void Save(const QString& folder, QStringList& names, const QString& name, const QImage& image) {
  QString path = folder + QLatin1Char('/') + name;
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (!image.save(path, "PNG")) throw std::runtime_error("cannot write " + path.toStdString());
  names << name;
}

void Copy(const QString& folder, QStringList& names, const QString& from, const QString& name) {
  QFile::remove(folder + QLatin1Char('/') + name);
  if (!QFile::copy(from, folder + QLatin1Char('/') + name))
    throw std::runtime_error("cannot copy " + from.toStdString());
  names << name;
}

}  // namespace

TestSkin MakeTestSkin(const QString& work) {
  TestSkin skin;
  skin.folder = work + QStringLiteral("/skin");
  QDir().mkpath(skin.folder);
  QStringList& n = skin.names;
  Copy(skin.folder, n, QStringLiteral(TOOLKIT_TEST_DATA "/testMain.ui"), QStringLiteral("testMain.xml"));
  Copy(skin.folder, n, QStringLiteral(TOOLKIT_TEST_DATA "/testBox.ui"), QStringLiteral("testBox.xml"));
  const QColor accent(0x16, 0x75, 0xFE), hot(0x3D, 0x8B, 0xFF), pushed(0x0F, 0x5F, 0xD6), off(0xA8, 0xC9, 0xFF);
  const QColor grey(0x64, 0x6A, 0x73);
  Save(skin.folder, n, QStringLiteral("res/common/minbtn1.png"), Glyph(false, grey));
  Save(skin.folder, n, QStringLiteral("res/common/minbtn2.png"), Glyph(false, accent));
  Save(skin.folder, n, QStringLiteral("res/common/minbtn3.png"), Glyph(false, pushed));
  Save(skin.folder, n, QStringLiteral("res/common/closebtn1.png"), Glyph(true, grey));
  Save(skin.folder, n, QStringLiteral("res/common/closebtn2.png"), Glyph(true, accent));
  Save(skin.folder, n, QStringLiteral("res/common/closebtn3.png"), Glyph(true, pushed));
  Save(skin.folder, n, QStringLiteral("res/mainWnd/bg1.png"), Background());
  Save(skin.folder, n, QStringLiteral("res/mainWnd/installBtn1.png"), Button(200, 48, accent));
  Save(skin.folder, n, QStringLiteral("res/mainWnd/installBtn2.png"), Button(200, 48, hot));
  Save(skin.folder, n, QStringLiteral("res/mainWnd/installBtn3.png"), Button(200, 48, pushed));
  Save(skin.folder, n, QStringLiteral("res/mainWnd/installBtn4.png"), Button(200, 48, off));
  Save(skin.folder, n, QStringLiteral("res/mainWnd/outlineBtn1.png"), Outline(90, 34, accent));
  Save(skin.folder, n, QStringLiteral("res/mainWnd/cb1.png"), CheckBox(false));
  Save(skin.folder, n, QStringLiteral("res/mainWnd/cb2.png"), CheckBox(true));
  Save(skin.folder, n, QStringLiteral("res/mainWnd/installPrg1.png"), Button(520, 8, QColor(0xE6, 0xEE, 0xFF)));
  Save(skin.folder, n, QStringLiteral("res/mainWnd/installPrg2.png"), Button(520, 8, accent));
  Save(skin.folder, n, QStringLiteral("res/mainWnd/installDirEdit1.png"), Outline(400, 32, QColor(0xDE, 0xE0, 0xE3)));
  for (int i = 0; i < 3; ++i)
    Save(skin.folder, n, QStringLiteral("res/anim/%1.png").arg(i, 3, 10, QLatin1Char('0')), Frame(i));
  Save(skin.folder, n, QStringLiteral("res/图片/标志.png"), Button(16, 16, accent));

  skin.archivePath = work + QStringLiteral("/skin.7z");
  std::vector<std::string> names;
  for (const QString& name : n) names.push_back(name.toStdString());
  std::string error;
  if (!PackSkin(skin.folder.toStdString(), names, skin.archivePath.toStdString(), error)) {
    throw std::runtime_error("packing the test skin: " + error);
  }
  QFile f(skin.archivePath);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the packed skin");
  skin.archive = f.readAll();
  return skin;
}

QString ScreenshotFolder() {
  QString folder = QStringLiteral(TOOLKIT_SCREENSHOTS);
  QDir().mkpath(folder);
  return folder;
}
