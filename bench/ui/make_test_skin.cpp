// Writes the toolkit tests' skin package to FOLDER/skin.7z, for the benchmark of a build that
// stages no skin of its own.
#include <QGuiApplication>

#include <cstdio>

#include "tests/toolkit/test_skin.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  QGuiApplication app(argc, argv);
  TestSkin skin = MakeTestSkin(QString::fromLocal8Bit(argv[1]));
  std::printf("%s\n", skin.archivePath.toLocal8Bit().constData());
  return 0;
}
