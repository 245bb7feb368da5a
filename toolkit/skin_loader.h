// Builds a control tree from a Qt Designer layout. Our skin classes are made by name; a class name
// it does not know goes first to the window's own factory, then to Qt's (which falls back to the
// base class a layout declares for a custom class).
#pragma once

#include <QStringList>
#include <QUiLoader>

#include <functional>

namespace skin {

// Hides the library paths while QUiLoader's constructor runs: it would load every Designer widget
// plugin found there (Qt Quick's among them) into the installer, for layouts that never use one.
struct WithoutDesignerPlugins {
  WithoutDesignerPlugins();
  QStringList libraryPaths;
};

class SkinUiLoader : private WithoutDesignerPlugins, public QUiLoader {
 public:
  // (class name, parent) → a new widget, or nullptr to let the loader go on.
  using Factory = std::function<QWidget*(const QString& className, QWidget* parent)>;
  explicit SkinUiLoader(Factory factory = {}, QObject* parent = nullptr);

  QWidget* createWidget(const QString& className, QWidget* parent = nullptr, const QString& name = QString()) override;

  // The root of the layout in `document` (UTF-8, a leading byte-order mark allowed), or nullptr when
  // it is empty, larger than kMaxLayoutBytes or cannot be read. Fonts and window attributes are
  // applied afterwards by the frame.
  QWidget* Build(const QByteArray& document, QWidget* parent = nullptr);

  static constexpr qsizetype kMaxLayoutBytes = 4 * 1024 * 1024;

 private:
  Factory factory_;
};

}  // namespace skin
