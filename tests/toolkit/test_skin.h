// A small skin for the toolkit's tests: two layouts (a 600 × 400 wizard page and a 360 × 170 box)
// and the images they name, drawn here, staged in a folder and packed with the skin packer.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TestSkin {
  QString folder;       // the staged files
  QStringList names;    // relative names, in archive order
  QString archivePath;  // our package of them
  QByteArray archive;   // its bytes
};

// Stages and packs the skin under `workFolder`. Throws std::runtime_error when packing fails.
TestSkin MakeTestSkin(const QString& workFolder);

// Where the tests leave their screenshots: <build>/screenshots.
QString ScreenshotFolder();
