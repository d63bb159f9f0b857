#pragma once

#include "tools/FWToolContainerView.h"
#include "tools/FWToolItem.h"

#include <QLineEdit>
#include <QPointer>
#include <QUrl>

#include <memory>

// The knowledge-base row of the tools tab: a search field whose text, when editing ends, is looked up on
// the support site's search page in the default browser.
class FWToolKnowledgeBaseSearchItem : public FWToolItem
{
    Q_OBJECT
public:
    // Public for tool() and the tests, which want a fresh row; the application uses tool() only.
    FWToolKnowledgeBaseSearchItem() = default;
    static std::shared_ptr<FWToolKnowledgeBaseSearchItem> tool()
    {
        return sharedTool<FWToolKnowledgeBaseSearchItem>();
    }
    QString className() const override { return QStringLiteral("FWToolKnowledgeBaseSearchItem"); }

    bool initView() override;

    // The search field ended editing (Return, or the focus left after a change): opens the search for its
    // text; an empty text opens nothing.
    void controlTextDidEndEditing(QLineEdit* field);

    // The support site's search address for the text, percent-encoded so that characters with a meaning in
    // an address ("&", "#", "+", "/", blanks) stay part of the query; an invalid address when the text is
    // empty or the support site setting gives none.
    static QUrl searchURL(const QString& text);

    QLineEdit* searchField() const { return m_searchField; }

private:
    QPointer<QLineEdit> m_searchField;
};
