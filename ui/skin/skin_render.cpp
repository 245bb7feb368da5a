// Builds the skin folder from its sources, as listed in the package list:
//
//   skin_render <source folder> <package list> <output folder>
//
// Each line of the list names one stored file and the source it is made from, followed by optional
// key=value parameters:
//   res/mainWnd/installBtn1.png   images/button_filled.svg   w=200 h=48 fill=#1675FE
//   logo.ico                      images/logo.svg            ico=16,24,32,48,256
//   mainWnd.xml                   layouts/mainWnd.ui
// An SVG source may hold {{key}} or {{key|default}} placeholders; the line's parameters fill them in and
// the picture is rendered at the SVG's own size into a 32-bit ARGB PNG, and at twice that size into the
// PNG of Qt's high-density name beside it ("logo.png" and "logo@2x.png"). A .ico is rendered at each size
// of its ico= parameter. A layout is copied as UTF-8 without byte-order mark, with CRLF line ends.
// The output folder is emptied first, so it holds exactly the listed files.
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

[[noreturn]] void fail(const QString& message) {
  std::fprintf(stderr, "skin_render: %s\n", qPrintable(message));
  std::exit(1);
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) fail("cannot read " + path);
  return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    fail("cannot write " + path);
}

// Fills the {{key}}, {{key|default}} and {{key-1}} / {{key+0.5}} placeholders of an SVG template.
QByteArray fillTemplate(const QString& source, const QString& text, const QMap<QString, QString>& params) {
  static const QRegularExpression placeholder(
      QStringLiteral(R"(\{\{\s*([A-Za-z0-9_]+)\s*(?:([+-])\s*([0-9.]+))?\s*(?:\|([^}]*))?\}\})"));
  QString out;
  qsizetype last = 0;
  for (auto it = placeholder.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    out += QStringView(text).mid(last, m.capturedStart() - last);
    const QString key = m.captured(1);
    QString value;
    if (params.contains(key))
      value = params.value(key);
    else if (m.capturedStart(4) >= 0)
      value = m.captured(4);
    else
      fail(source + ": no value for {{" + key + "}}");
    if (m.capturedStart(2) >= 0) {
      bool ok = false;
      const double base = value.toDouble(&ok);
      if (!ok) fail(source + ": {{" + key + "}} is not a number");
      const double delta = m.captured(3).toDouble();
      value = QString::number(m.captured(2) == "+" ? base + delta : base - delta);
    }
    out += value;
    last = m.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out.toUtf8();
}

QImage render(const QString& source, const QByteArray& svg, QSize size = {}) {
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) fail(source + ": not a valid SVG");
  if (size.isEmpty()) size = renderer.defaultSize();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  renderer.render(&painter);
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) fail("cannot encode PNG");
  return bytes;
}

// A 32-bit DIB as an icon entry stores: header with twice the height, bottom-up BGRA rows, and an AND
// mask (all zero: the alpha channel carries the transparency).
QByteArray iconDib(const QImage& argb) {
  const int w = argb.width(), h = argb.height();
  const int maskStride = ((w + 31) / 32) * 4;
  QByteArray dib(40, '\0');
  auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, dib.data() + at); };
  auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, dib.data() + at); };
  put32(0, 40);
  put32(4, quint32(w));
  put32(8, quint32(2 * h));
  put16(12, 1);
  put16(14, 32);
  put32(20, quint32(w * h * 4 + maskStride * h));
  for (int y = h - 1; y >= 0; --y) {
    const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      char px[4];
      qToLittleEndian<quint32>(line[x], px);  // 0xAARRGGBB stored little-endian is B, G, R, A
      dib.append(px, 4);
    }
  }
  dib.append(QByteArray(maskStride * h, '\0'));
  return dib;
}

// An icon file with one entry per size: DIB entries for the small sizes, a PNG entry for 256.
QByteArray icon(const QString& source, const QByteArray& svg, const QList<int>& sizes) {
  QList<QByteArray> entries;
  for (int s : sizes) {
    const QImage image = render(source, svg, QSize(s, s));
    entries.append(s >= 256 ? png(image) : iconDib(image));
  }
  QByteArray out(6 + 16 * entries.size(), '\0');
  qToLittleEndian<quint16>(1, out.data() + 2);
  qToLittleEndian<quint16>(quint16(entries.size()), out.data() + 4);
  quint32 offset = quint32(out.size());
  for (int i = 0; i < entries.size(); ++i) {
    char* e = out.data() + 6 + 16 * i;
    e[0] = char(sizes[i] >= 256 ? 0 : sizes[i]);
    e[1] = e[0];
    qToLittleEndian<quint16>(1, e + 4);
    qToLittleEndian<quint16>(32, e + 6);
    qToLittleEndian<quint32>(quint32(entries[i].size()), e + 8);
    qToLittleEndian<quint32>(offset, e + 12);
    offset += quint32(entries[i].size());
  }
  for (const auto& e : entries) out += e;
  return out;
}

QByteArray layout(const QByteArray& source) {
  QByteArray text = source;
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
  text.replace("\r\n", "\n");
  text.replace("\n", "\r\n");
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // Text and fonts are not needed, but QSvgRenderer wants a GUI application object.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 4) fail("usage: skin_render <source folder> <package list> <output folder>");
  const QDir sources(args[1]);
  const QString outRoot = args[3];

  QDir out(outRoot);
  if (out.exists() && !out.removeRecursively()) fail("cannot empty " + outRoot);
  QDir().mkpath(outRoot);

  const QStringList lines = QString::fromUtf8(readAll(args[2])).split('\n');
  int count = 0;
  for (int n = 0; n < lines.size(); ++n) {
    const QString line = lines[n].trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")));
    if (fields.size() < 2) fail(QStringLiteral("%1:%2: stored name and source expected").arg(args[2]).arg(n + 1));
    const QString stored = fields[0], source = sources.filePath(fields[1]);
    QMap<QString, QString> params;
    for (int i = 2; i < fields.size(); ++i) {
      const auto eq = fields[i].indexOf('=');
      if (eq <= 0) fail(QStringLiteral("%1:%2: key=value expected").arg(args[2]).arg(n + 1));
      params.insert(fields[i].left(eq), fields[i].mid(eq + 1));
    }
    const QString target = out.filePath(stored);
    if (QFileInfo::exists(target)) fail(stored + " is listed twice");
    QByteArray bytes;
    if (source.endsWith(".ui")) {
      bytes = layout(readAll(source));
    } else if (source.endsWith(".svg")) {
      const QByteArray svg = fillTemplate(source, QString::fromUtf8(readAll(source)), params);
      if (stored.endsWith(".ico")) {
        QList<int> sizes;
        for (const auto& s : params.value("ico", "16,32,48,256").split(',')) sizes.append(s.toInt());
        bytes = icon(source, svg, sizes);
      } else {
        const QImage image = render(source, svg);
        bytes = png(image);
        // Beside it, the same picture drawn at twice the size under Qt's high-density name.
        const QString sharp = out.filePath(stored.left(stored.size() - 4) + "@2x.png");
        if (QFileInfo::exists(sharp)) fail(stored + ": its @2x picture is listed too");
        writeAll(sharp, png(render(source, svg, image.size() * 2)));
        ++count;
      }
    } else {
      fail(source + ": unknown kind of source");
    }
    writeAll(target, bytes);
    ++count;
  }
  std::printf("skin_render: %d files in %s\n", count, qPrintable(QDir::toNativeSeparators(outRoot)));
  return 0;
}
