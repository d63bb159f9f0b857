#include "widgets/UiLoader.h"

#include <QFile>
#include <QMap>
#include <QUiLoader>
#include <QWidget>

namespace platform {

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

} // namespace

void UiLoader::registerWidgetClass(const QString& className, Factory factory)
{
    factories().insert(className, std::move(factory));
}

QWidget* UiLoader::load(const QString& className, QWidget* parent)
{
    lastErrorText().clear();
    QFile file(QStringLiteral(":/ui/%1.ui").arg(className));
    if (!file.open(QIODevice::ReadOnly)) {
        lastErrorText() = QStringLiteral("no interface resource named %1").arg(className);
        return nullptr;
    }
    Loader loader;
    QWidget* widget = loader.load(&file, parent);
    if (!widget)
        lastErrorText() = loader.errorString();
    return widget;
}

QString UiLoader::lastError()
{
    return lastErrorText();
}

} // namespace platform
