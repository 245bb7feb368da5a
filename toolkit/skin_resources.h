// Process-wide skin state: the archive kind, the package held in memory, the resource folder on
// disk, and the images and fonts every window shares. Window thread only, except where noted.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QString>

#include "toolkit/skin_package.h"

namespace skin {

void SetArchiveKind(ArchiveKind kind);

// Opens `size` bytes as the package unless one is already open (the first one stays for the life of
// the process). True when a package is open afterwards; false when the bytes were rejected.
bool SetArchive(const void* data, std::size_t size);

// Starts opening `size` bytes as the package on a helper thread, so that the first window finds it
// unpacked; SetArchive and every lookup take the result, waiting for it if need be. Does nothing when a
// package is open or being opened. The bytes must stay where they are for the life of the process.
void OpenArchiveAhead(const void* data, std::size_t size);
// The open package, or nullptr.
const SkinPackage* Archive();

// The folder loose skin files are read from (with a trailing "/"); empty until a window sets it.
void SetResourceFolder(const QString& folder);
QString ResourceFolder();

// A file of the skin: from the package when one is open, else from the resource folder on disk.
// Empty when it is not there.
QByteArray ReadSkinFile(const QString& name);

// An image by path as layouts and programs name it: from the package, else the resource folder,
// else the path itself. Premultiplied 32-bit pixels; a null image when nothing could be decoded
// (a missing image draws nothing). Decoded once and cached; the copy shares the cached pixels.
QImage Image(const QString& path);
// The picture for a screen of `devicePixelRatio`: above 1, the package's "@2x" picture beside `path`
// ("res/mainWnd/logo@2x.png" for "res/mainWnd/logo.png"), drawn at twice the size and carrying device
// pixel ratio 2, when the package holds one; else the 1x picture of `path`.
QImage Image(const QString& path, qreal devicePixelRatio);
// Qt's name for the high-density picture of `path`: "@2x" before the extension.
QString HighDensityName(const QString& path);

// An icon built into the executable as ("ICON", id), e.g. the window icon 145, in the Windows icon
// format; a null icon when there is none or it cannot be decoded.
QIcon ResourceIcon(int id);

// An icon from the bytes of a Windows icon file, with every size the file holds; a null icon when
// they cannot be decoded.
QIcon IconFromIco(const QByteArray& bytes);

// A font as layouts give it: "family,size[,bold][,underline][,italic]", size in pixels.
QFont ParseFont(const QString& text);
// Maps the layouts' "微软雅黑" to WenQuanYi Micro Hei; when the system has no font for Simplified
// Chinese at all, first adds the subset of it built into the executable as ("FONT", 1). Needs the
// application object; idempotent.
void InstallFontSubstitutes();

// Forgets the package and the cached images (tests that use several packages in one process).
void ResetForTesting();
// Waits until the helper thread of OpenArchiveAhead has decoded every picture of the package (tests
// that take pictures decoded ahead). Does nothing when no package was opened ahead.
void WaitForPicturesDecodedAheadForTesting();

}  // namespace skin
