#include "widgets/UiLoader.h"

#include "widgets/AccessibleFactory.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QUiLoader>
#include <QWidget>

#include <memory>

namespace widgets {

namespace {

QMap<QString, UiLoader::Factory>& factories()
{
    static QMap<QString, UiLoader::Factory> map;
    return map;
}

QString& lastErrorText()
{
    static QString text;
    return text;
}

class Loader : public QUiLoader
{
public:
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        const auto it = factories().constFind(className);
        if (it != factories().constEnd()) {
            QWidget* w = (*it)(parent);
            w->setObjectName(name);
            return w;
        }
        return QUiLoader::createWidget(className, parent, name);
    }
};

// Our own widgets come from the registered factories, so the loader needs no designer plugin. Its
// constructor loads every plugin in the "designer" folders of the library paths at once (clearing its
// plugin paths afterwards is too late), and the one plugin usually found there brings in the whole
// Qt Quick stack: tens of milliseconds of start-up. So the loader is made while the library paths are
// empty, and they are put back at once.
std::unique_ptr<Loader> makeLoader()
{
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    auto loader = std::make_unique<Loader>();
    QCoreApplication::setLibraryPaths(libraryPaths);
    loader->clearPluginPaths();
    return loader;
}

} // namespace

void UiLoader::registerWidgetClass(const QString& className, Factory factory)
{
    factories().insert(className, std::move(factory));
}

QWidget* UiLoader::load(const QString& className, QWidget* parent)
{
    // Every window and row comes from a resource: from the first on, they get the application's own
    // accessible interfaces.
    AccessibleFactory::install();
    lastErrorText().clear();
    QFile file(QStringLiteral(":/ui/%1.ui").arg(className));
    if (!file.open(QIODevice::ReadOnly)) {
        lastErrorText() = QStringLiteral("no interface resource named %1").arg(className);
        return nullptr;
    }
    const std::unique_ptr<Loader> loader = makeLoader();
    QWidget* widget = loader->load(&file, parent);
    if (!widget)
        lastErrorText() = loader->errorString();
    return widget;
}

QString UiLoader::lastError()
{
    return lastErrorText();
}

} // namespace widgets
