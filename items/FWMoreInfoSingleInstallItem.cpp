#include "items/FWMoreInfoSingleInstallItem.h"

#include "items/FWSingleInstallItem.h"

QWidget* FWMoreInfoSingleInstallItem::view()
{
    // A list may ask for the child's view before the parent row's; loading the row's view hands it over.
    if (!m_view && m_installItem)
        m_installItem->view();
    return m_view;
}

QString FWMoreInfoSingleInstallItem::accessibleTitle()
{
    const QString product = m_installItem ? m_installItem->accessibleTitle() : QString();
    return product.isEmpty() ? QString() : QStringLiteral("Details of %1").arg(product);
}
