#include "toolkit/skin_resources.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QImageReader>
#include <QPixmap>
#include <QStringList>

#include "platform/resources.h"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace skin {
namespace {

// The pictures of a package opened ahead, decoded by the helper thread after it has handed the package
// over, each under its entry's bytes; the window thread takes those that are ready.
struct Decoded {
  std::mutex mutex;
  QHash<const void*, QImage> images;
  std::atomic<bool> stop{false};
  std::thread thread;
  ~Decoded() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

struct State {
  ArchiveKind kind = ArchiveKind::SevenZip;
  std::shared_ptr<SkinPackage> package;
  // A package being opened ahead on a helper thread, and the bytes it was asked for.
  std::future<std::shared_ptr<SkinPackage>> ahead;
  std::shared_ptr<Decoded> decoded;
  const void* aheadData = nullptr;
  std::size_t aheadSize = 0;
  QString resourceFolder;
  QHash<QString, QImage> images;
};

State& state() {
  static State s;
  return s;
}

// Takes the package opened ahead, waiting for it if need be.
void Settle() {
  State& s = state();
  if (s.ahead.valid()) s.package = s.ahead.get();
}

// Ends the helper's decoding (between two pictures) and waits for it.
void StopDecoding() {
  State& s = state();
  if (!s.decoded) return;
  s.decoded->stop = true;
  if (s.decoded->thread.joinable()) s.decoded->thread.join();
}

QByteArray ReadDiskFile(const QString& path) {
  QFile f(path);
  if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

bool IsPng(const QByteArray& bytes) { return bytes.startsWith("\x89PNG\r\n\x1a\n"); }

// With `format` named, only that reader is used: with a format merely suggested, or none, Qt loads
// every image plugin to probe the bytes, which costs the first window several milliseconds. The
// package holds PNG pictures, which Qt's own PNG reader takes; anything else goes to whichever reader
// recognises it.
bool Decode(const QByteArray& bytes, QImage& image, QByteArray format = {}) {
  if (format.isEmpty() && IsPng(bytes)) format = "png";
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  if (!format.isEmpty()) reader.setAutoDetectImageFormat(false);
  return reader.read(&image);
}

bool IsHighDensityName(const std::string& name) {
  return name.size() > 7 && QByteArray::fromStdString(name).toLower().endsWith("@2x.png");
}

QString WithSlashes(QString path) { return path.replace(QLatin1Char('\\'), QLatin1Char('/')); }

QImage DecodePremultiplied(const QByteArray& bytes) {
  QImage image;
  if (bytes.isEmpty() || !Decode(bytes, image)) return QImage();
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QByteArray Bytes(const std::vector<unsigned char>& data) {
  return QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}

// The helper thread: opens the package, hands it over, then decodes its pictures until told to stop.
void OpenAndDecode(std::promise<std::shared_ptr<SkinPackage>> handOver, const void* data, std::size_t size,
                   ArchiveKind kind, Decoded* decoded) {
  std::shared_ptr<SkinPackage> package(SkinPackage::Open(data, size, kind));
  handOver.set_value(package);
  if (!package) return;
  for (const SkinPackage::Entry& entry : package->entries()) {
    if (decoded->stop) return;
    const QByteArray bytes = Bytes(entry.data);
    // The high-density pictures are decoded when a screen asks for them.
    if (!IsPng(bytes) || IsHighDensityName(entry.name)) continue;
    QImage image = DecodePremultiplied(bytes);
    std::lock_guard<std::mutex> lock(decoded->mutex);
    decoded->images.insert(&entry.data, std::move(image));
  }
}

}  // namespace

void SetArchiveKind(ArchiveKind kind) { state().kind = kind; }

void OpenArchiveAhead(const void* data, std::size_t size) {
  State& s = state();
  if (s.package || s.ahead.valid() || data == nullptr || size == 0) return;
  auto decoded = std::make_shared<Decoded>();
  std::promise<std::shared_ptr<SkinPackage>> handOver;
  std::future<std::shared_ptr<SkinPackage>> ahead = handOver.get_future();
  try {
    decoded->thread = std::thread(OpenAndDecode, std::move(handOver), data, size, s.kind, decoded.get());
  } catch (const std::system_error&) {
    return;  // without a thread the first window opens the package itself
  }
  s.ahead = std::move(ahead);
  s.decoded = std::move(decoded);
  s.aheadData = data;
  s.aheadSize = size;
  // The helper must not be decoding while Qt is torn down.
  qAddPostRoutine(StopDecoding);
}

bool SetArchive(const void* data, std::size_t size) {
  Settle();
  State& s = state();
  if (s.package) return true;
  // Bytes already refused ahead are not unpacked a second time.
  if (s.aheadData == data && s.aheadSize == size) return false;
  s.package = SkinPackage::Open(data, size, s.kind);
  return s.package != nullptr;
}

const SkinPackage* Archive() {
  Settle();
  return state().package.get();
}

void SetResourceFolder(const QString& folder) { state().resourceFolder = folder; }
QString ResourceFolder() { return state().resourceFolder; }

QByteArray ReadSkinFile(const QString& name) {
  if (const SkinPackage* package = Archive()) {
    const std::vector<unsigned char>* data = package->Data(name.toStdString());
    if (data == nullptr) return {};
    return QByteArray(reinterpret_cast<const char*>(data->data()), qsizetype(data->size()));
  }
  return ReadDiskFile(ResourceFolder() + WithSlashes(name));
}

QImage Image(const QString& path) {
  auto it = state().images.constFind(path);
  if (it != state().images.constEnd()) return *it;
  QByteArray bytes;
  if (path.isEmpty()) {
    // nothing to load
  } else if (const SkinPackage* package = Archive()) {
    const std::vector<unsigned char>* data = package->Data(path.toStdString());
    if (data != nullptr && state().decoded) {
      // Decoded ahead by the helper thread, when it got there first.
      std::lock_guard<std::mutex> lock(state().decoded->mutex);
      auto ready = state().decoded->images.constFind(data);
      if (ready != state().decoded->images.constEnd()) return *state().images.insert(path, *ready);
    }
    if (data != nullptr && !data->empty()) {
      bytes = QByteArray(reinterpret_cast<const char*>(data->data()), qsizetype(data->size()));
    }
  } else {
    bytes = ReadDiskFile(ResourceFolder() + WithSlashes(path));
  }
  if (bytes.isEmpty() && !path.isEmpty()) bytes = ReadDiskFile(path);
  const QImage image = DecodePremultiplied(bytes);
  // Misses are cached too: a layout naming a missing image asks for it on every paint.
  return *state().images.insert(path, image);
}

QString HighDensityName(const QString& path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  if (dot <= slash + 1) return path + QStringLiteral("@2x");
  return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

QImage Image(const QString& path, qreal devicePixelRatio) {
  if (devicePixelRatio > 1.0 && !path.isEmpty()) {
    // Qt's name for the picture drawn at twice the size; a package without it gets the 1x one, scaled.
    QImage sharp = Image(HighDensityName(path));
    if (!sharp.isNull()) {
      if (sharp.devicePixelRatio() != 2.0) {
        sharp.setDevicePixelRatio(2.0);
        state().images.insert(HighDensityName(path), sharp);
      }
      return sharp;
    }
  }
  return Image(path);
}

QIcon IconFromIco(const QByteArray& bytes) {
  if (bytes.isEmpty()) return QIcon();
  // Every size the file holds, so that a title bar, a task switcher and a high-density screen each
  // get a picture drawn for their size.
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "ico");
  reader.setAutoDetectImageFormat(false);
  QIcon icon;
  const int count = std::max(1, reader.imageCount());
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !reader.jumpToNextImage()) break;
    QImage image;
    if (!reader.read(&image)) break;
    icon.addPixmap(QPixmap::fromImage(std::move(image)));
  }
  return icon;
}

QIcon ResourceIcon(int id) {
  platform::ResourceBytes bytes = platform::FindResource("ICON", id);
  if (bytes.size == 0) return QIcon();
  return IconFromIco(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data), qsizetype(bytes.size)));
}

QFont ParseFont(const QString& text) {
  QStringList parts = text.split(QLatin1Char(','));
  QFont font(parts.value(0).trimmed());
  bool ok = false;
  int size = parts.value(1).trimmed().toInt(&ok);
  if (ok && size > 0) font.setPixelSize(size);
  for (int i = 2; i < parts.size(); ++i) {
    QString flag = parts[i].trimmed().toLower();
    if (flag == QLatin1String("bold")) font.setBold(true);
    if (flag == QLatin1String("underline")) font.setUnderline(true);
    if (flag == QLatin1String("italic")) font.setItalic(true);
  }
  return font;
}

void InstallFontSubstitutes() {
  static const bool installed = [] {
    // A system without any font for Simplified Chinese (many desktops outside China) would show the
    // layouts' texts as empty boxes: the executable carries WenQuanYi Micro Hei cut down to the
    // characters the windows show. Added only then, so that a system's own font keeps precedence;
    // what the subset lacks (text the user types) falls back to the system's fonts as usual.
    if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty()) {
      platform::ResourceBytes font = platform::FindResource("FONT", 1);
      if (font.size > 0) {
        QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char*>(font.data), qsizetype(font.size)));
      }
    }
    QFont::insertSubstitution(QStringLiteral("微软雅黑"), QStringLiteral("WenQuanYi Micro Hei"));
    QFont::insertSubstitution(QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"));
    return true;
  }();
  (void)installed;
}

void WaitForPicturesDecodedAheadForTesting() {
  Settle();
  State& s = state();
  if (s.decoded && s.decoded->thread.joinable()) s.decoded->thread.join();
}

void ResetForTesting() {
  Settle();
  StopDecoding();
  state().decoded.reset();
  state().aheadData = nullptr;
  state().aheadSize = 0;
  state().package.reset();
  state().images.clear();
}

}  // namespace skin
