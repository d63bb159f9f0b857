/*
 * Turns the text typed into the row's search field into a support site address and opens it in the
 * browser. initView() ties the field's editingFinished signal to controlTextDidEndEditing(), which
 * asks searchURL() for the address and stops when it is not valid.
 */
#include "tools/FWToolKnowledgeBaseSearchItem.h"

#include "base/VMLogger.h"
#include "platform/Settings.h"
#include "platform/Workspace.h"
#include "tools/FWToolContainerView.h"
#include "widgets/UiLoader.h"

#include <QLineEdit>

bool FWToolKnowledgeBaseSearchItem::initView()
{
    FW_OPERATION("-[FWToolKnowledgeBaseSearchItem initView]");
    if (!FWToolItem::initView())
        return false;
    m_searchField = widgets::outlet<QLineEdit>(contentView(), "searchField");
    if (!m_searchField) {
        if (contentView())
            FW_LOG(QStringLiteral("The knowledge base row has no search field"));
        return true;
    }
    QObject::connect(m_searchField, &QLineEdit::editingFinished, this,
                     [this] { controlTextDidEndEditing(m_searchField); });
    return true;
}

QUrl FWToolKnowledgeBaseSearchItem::searchURL(const QString& text)
{
    if (text.isEmpty())
        return QUrl();
    // Only the text is encoded, not the whole address: "a&b" becomes "a%26b", while the "&" before
    // "query=" keeps its meaning.
    const QString address = platform::Settings::supportSite() +
                            QStringLiteral("/hc/en-gb/search?utf8=&query=") +
                            QString::fromLatin1(QUrl::toPercentEncoding(text));
    const QUrl url(address, QUrl::StrictMode);
    // An address without a scheme or host can still parse as a relative one, so both are required.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return QUrl();
    return url;
}

void FWToolKnowledgeBaseSearchItem::controlTextDidEndEditing(QLineEdit* field)
{
    if (!field)
        return;
    const QUrl url = searchURL(field->text());
    if (!url.isValid())
        return;
    platform::Workspace::openWebPage(url);
}
