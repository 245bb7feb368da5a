// The carried CJK face on a system whose fonts have no Simplified Chinese: the process sees only the
// DejaVu fonts (its own fontconfig file, written before the application object exists).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "toolkit/skin_resources.h"

namespace {

QImage Render(const QFont& font, const QString& text) {
  QImage image(64, 40, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(4, 30, text);
  return image;
}

QFont SkinFace() {
  skin::InstallFontSubstitutes();
  QFont face(QStringLiteral("微软雅黑"));
  face.setPixelSize(16);
  return face;
}

TEST(CjkFont, WithoutASystemCjkFontTheSkinFaceIsTheCarriedOneAndHasAGlyphForEveryTextOfTheWindows) {
  ASSERT_TRUE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty() ||
              QFontDatabase::families(QFontDatabase::SimplifiedChinese) ==
                  QStringList{QStringLiteral("WenQuanYi Micro Hei")})
      << "the test's fontconfig must hide the system's CJK fonts";
  QFont face = SkinFace();
  EXPECT_EQ(QFontInfo(face).family(), QStringLiteral("WenQuanYi Micro Hei"));
  QRawFont raw = QRawFont::fromFont(face, QFontDatabase::SimplifiedChinese);
  ASSERT_TRUE(raw.isValid());
  std::ifstream in(VOZIZUR_CJK_FONT_TEXT);
  std::stringstream text;
  text << in.rdbuf();
  QString characters = QString::fromStdString(text.str()).trimmed();
  ASSERT_GT(characters.size(), 200) << "the characters of the layouts and the program's sources";
  QString missing;
  for (uint c : characters.toUcs4()) {
    if (!raw.supportsCharacter(c)) missing += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
  }
  EXPECT_TRUE(missing.isEmpty()) << missing.toStdString();
  // Glyphs, not boxes: the page's title differs from what a character no font has draws.
  EXPECT_NE(Render(face, QStringLiteral("立即安装")), Render(face, QString(4, QChar(0xE000))));
}

TEST(CjkFont, TextTheSubsetLacksFallsBackToTheSystemsFonts) {
  QFont face = SkinFace();
  QRawFont raw = QRawFont::fromFont(face, QFontDatabase::Any);
  ASSERT_FALSE(raw.supportsCharacter(QChar(0x0416))) << "Ж is in no text of the windows";
  QFont system(QStringLiteral("DejaVu Sans"));
  system.setPixelSize(16);
  EXPECT_EQ(Render(face, QStringLiteral("Ж")), Render(system, QStringLiteral("Ж")));
}

}  // namespace

int main(int argc, char** argv) {
  testing_support::TempDir fonts;
  testing_support::WriteFile(fonts / "fonts.conf",
                             "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                             "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n  <cachedir>" +
                                 fonts.path() + "</cachedir>\n</fontconfig>\n");
  qputenv("FONTCONFIG_FILE", QByteArray::fromStdString(fonts / "fonts.conf"));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
