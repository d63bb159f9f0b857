#pragma once

#include <QString>

#include <functional>

#include <QWidget>

namespace widgets {

// Loads the interface resource ":/ui/<ClassName>.ui". Custom widget classes named in a resource must be
// registered first, or QUiLoader would quietly build their base class.
class UiLoader
{
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;

    static void registerWidgetClass(const QString& className, Factory factory);
    template <typename T>
    static void registerWidgetClass(const QString& className)
    {
        registerWidgetClass(className, [](QWidget* parent) -> QWidget* { return new T(parent); });
    }

    // The loaded widget tree, or nullptr when the resource is missing or broken (the loader's own
    // complaint goes to the caller's log through lastError()).
    static QWidget* load(const QString& className, QWidget* parent = nullptr);
    static QString lastError();
};

// Finds the named outlet inside a loaded tree (nullptr when the tree or the outlet is missing).
template <typename T>
T* outlet(QWidget* root, const char* name)
{
    return root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

} // namespace widgets
