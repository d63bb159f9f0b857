/*
 * Names the picture row after its news row's headline, with an empty title when the link or
 * headline is missing.
 */
#include "window/FWMoreInfoNewsItem.h"

#include "window/FWNewsItem.h"

QString FWMoreInfoNewsItem::accessibleTitle()
{
    const QString headline = m_newsItem ? m_newsItem->accessibleTitle() : QString();
    return headline.isEmpty() ? QString() : QStringLiteral("Picture of %1").arg(headline);
}
