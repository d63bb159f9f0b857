/*
 * Turns a catalogue help entry into a list row whose title opens a link. The address is read once
 * at construction, while the title field is built on the first request for the view. That field
 * then reports its clicks back to the row, which opens the stored address.
 */
#include "window/FWHelpItem.h"

#include "base/VMLogger.h"
#include "catalogue/VMCatalogueValue.h"
#include "platform/Workspace.h"
#include "widgets/PlainText.h"
#include "widgets/UiLoader.h"

#include <QUrl>

std::shared_ptr<FWHelpItem> FWHelpItem::helpItemWithVMHelpItem(const std::shared_ptr<VMHelpItem>& helpItem)
{
    FW_OPERATION("+[FWHelpItem helpItemWithVMHelpItem:]");
    if (!helpItem) {
        FW_LOG(QStringLiteral("vmHelpItem = nil"));
        return nullptr;
    }
    return std::make_shared<FWHelpItem>(PrivateTag{}, helpItem);
}

// Dereferences the entry unchecked, so the factory's null test must come first.
FWHelpItem::FWHelpItem(PrivateTag, const std::shared_ptr<VMHelpItem>& helpItem)
    : m_helpItem(helpItem), m_helpURL(VMCatalogueValue::stringValue(helpItem->helpURL()))
{}

FWHelpItem::~FWHelpItem()
{
    // A list that showed the view may have deleted it already.
    delete m_headlineView.data();
}

QWidget* FWHelpItem::view()
{
    if (!m_viewLoaded) {
        // Set before loading, so a failed load is not retried and later calls keep returning null.
        m_viewLoaded = true;
        loadView();
    }
    return m_headlineView;
}

void FWHelpItem::loadView()
{
    FW_OPERATION("-[FWHelpItem loadView]");
    const QString title = VMCatalogueValue::stringValue(m_helpItem->title());
    QWidget* root = widgets::UiLoader::load(QStringLiteral("FWHelpItem"));
    if (!root) {
        FW_LOG(QStringLiteral("Couldn't instantiate 'FWHelpItem.nib' panel nib"));
        FW_LOG_EXTENDED(widgets::UiLoader::lastError());
        return;
    }
    m_headlineView = widgets::outlet<FWHelpTitleTextField>(root, "headlineView");
    // The row keeps its view; whatever else the file holds goes with its root.
    if (m_headlineView)
        m_headlineView->setParent(nullptr);
    delete root;
    if (!m_headlineView)
        return;
    m_headlineView->setDelegate(this);
    if (!title.isNull()) {
        // The text must be set before the fit, which measures the stored string: in a field 24
        // high the text has 16, so a title needing 32 grows it to 40.
        m_headlineView->setStringValue(title);
        m_headlineView->resizeToFit();
    } else {
        m_headlineView->setStringValue(QStringLiteral(""));
    }
}

QString FWHelpItem::accessibleTitle()
{
    return widgets::shownText(VMCatalogueValue::stringValue(m_helpItem->title()));
}

// The event goes unused, so a key press, which passes null, works like a mouse click.
void FWHelpItem::textFieldClicked(QMouseEvent*, FWHelpTitleTextField*)
{
    if (m_helpURL.isEmpty())
        return;
    // StrictMode turns a malformed address into an invalid QUrl instead of letting Qt correct it.
    platform::Workspace::openWebPage(QUrl(m_helpURL, QUrl::StrictMode));
}

void FWHelpItem::helpButtonAction()
{
    FW_OPERATION("-[FWHelpItem helpButtonAction:]");
    FW_LOG(QStringLiteral(""));
}
