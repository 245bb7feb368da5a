// The benchmark's yardstick: a bare Qt Widgets window of the main window's size with one Chinese
// label in the skin's font.
#include <QApplication>
#include <QLabel>

#include "bench/ui/first_paint.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(600, 400);
  QLabel label(QStringLiteral("正在安装中，请耐心等待..."), &window);
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPixelSize(14);
  label.setFont(font);
  label.move(40, 180);
  FirstPaint watch(&window);
  window.show();
  return app.exec();
}
