#include "toolkit/skin_loader.h"

#include <QBuffer>
#include <QCoreApplication>

#include "toolkit/skin_widgets.h"

namespace skin {

WithoutDesignerPlugins::WithoutDesignerPlugins() : libraryPaths(QCoreApplication::libraryPaths()) {
  QCoreApplication::setLibraryPaths({});
}

SkinUiLoader::SkinUiLoader(Factory factory, QObject* parent) : QUiLoader(parent), factory_(std::move(factory)) {
  clearPluginPaths();
  QCoreApplication::setLibraryPaths(libraryPaths);
}

QWidget* SkinUiLoader::createWidget(const QString& className, QWidget* parent, const QString& name) {
  QWidget* w = nullptr;
  if (className == QLatin1String("SkinContainer")) {
    w = new SkinContainer(parent);
  } else if (className == QLatin1String("SkinLabel")) {
    w = new SkinLabel(parent);
  } else if (className == QLatin1String("SkinButton")) {
    w = new SkinButton(parent);
  } else if (className == QLatin1String("SkinCheckBox")) {
    w = new SkinCheckBox(parent);
  } else if (className == QLatin1String("SkinEdit")) {
    w = new SkinEdit(parent);
  } else if (className == QLatin1String("SkinProgress")) {
    w = new SkinProgress(parent);
  } else if (factory_) {
    w = factory_(className, parent);
  }
  if (!w) return QUiLoader::createWidget(className, parent, name);
  w->setObjectName(name);
  return w;
}

QWidget* SkinUiLoader::Build(const QByteArray& document, QWidget* parent) {
  if (document.isEmpty() || document.size() > kMaxLayoutBytes) return nullptr;
  QByteArray bytes = document;
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return nullptr;
  return load(&buffer, parent);
}

}  // namespace skin
