#pragma once

#include "items/FWUINode.h"

#include <QPointer>
#include <QWidget>

class FWNewsItem;

// The detail row of a news row: the news picture. It has no children and cannot be expanded, collapsed
// or selected. The news row owns it and its view; the back-link is cleared when the news row goes.
class FWMoreInfoNewsItem : public FWUINode
{
public:
    explicit FWMoreInfoNewsItem(FWNewsItem* newsItem) : m_newsItem(newsItem) {}

    FWNewsItem* newsItem() const { return m_newsItem; }
    void setNewsItem(FWNewsItem* newsItem) { m_newsItem = newsItem; }
    void setView(QWidget* view) { m_view = view; }

    void setInstallManager(FWRowHost*) override {}
    QWidget* view() override { return m_view; }
    FWUINodeList childItems() override { return {}; }
    bool shouldExpand() override { return false; }
    bool shouldCollapse() override { return false; }
    bool shouldSelect() override { return false; }
    // Read out as the picture of its news: "Picture of <headline>".
    QString accessibleTitle() override;

private:
    FWNewsItem* m_newsItem = nullptr; // not owned
    QPointer<QWidget> m_view;         // not owned: the news row owns it
};
