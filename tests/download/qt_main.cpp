// Test entry for binaries that use the platform's URL download service: it needs a Qt application
// object, which the installer's window (or main) provides in the program.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
