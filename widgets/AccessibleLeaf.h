#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace widgets {

// An accessible element that Qt gives no interface of its own, inside a view (a list row whose view has
// not been made, a table's cell or header): no object and no children; its parent is the view's
// interface and its window the view's. Its texts cannot be set.
template <class View>
class AccessibleLeaf : public QAccessibleInterface
{
public:
    explicit AccessibleLeaf(View* view) : m_view(view) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return m_view && m_view->window() ? m_view->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QPointer<View> m_view;
};

} // namespace widgets
