/*
 * Loads a tool row's layout on the first request for its view and reads the row's title and status
 * back from the labels in it. view() starts the loading through the virtual initView(), which
 * fills m_contentView; the accessible texts search that widget, so they are empty until then.
 */
#include "tools/FWToolItem.h"

#include "base/VMLogger.h"
#include "tools/FWToolContainerView.h"
#include "widgets/UiLoader.h"

#include <QLabel>

#include <initializer_list>

FWToolItem::~FWToolItem()
{
    delete m_contentView.data();
}

bool FWToolItem::initView()
{
    FW_OPERATION("-[FWToolItem initView]");
    QWidget* root = widgets::UiLoader::load(className());
    if (!root) {
        FW_LOG(QStringLiteral("Couldn't instantiate panel xib"));
        return true;
    }
    auto* container = qobject_cast<FWToolContainerView*>(root);
    if (!container) {
        FW_LOG(QStringLiteral("The layout of ") + className() + QStringLiteral(" is not a tool container"));
        delete root;
        return false;
    }
    m_contentView = container;
    return true;
}

namespace {

// The text of the first of the labels that the row's layout has.
QString labelText(const QWidget* view, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (const auto* label = view ? view->findChild<QLabel*>(QLatin1String(name)) : nullptr)
            return label->text();
    return {};
}

} // namespace

QString FWToolItem::accessibleTitle()
{
    return labelText(m_contentView, {"titleTextField", "titleLabel"});
}

QString FWToolItem::accessibleStatus()
{
    return labelText(m_contentView, {"explanationTextField", "descriptionTextField", "explanationLabel"});
}

QWidget* FWToolItem::view()
{
    if (!m_viewLoaded) {
        // Set before the load, so a layout that failed is not tried again by later calls and
        // view() keeps answering null.
        m_viewLoaded = true;
        initView();
    }
    return m_contentView;
}
