#include "tools/FWToolItem.h"

#include "app/VMLogger.h"
#include "tools/FWToolContainerView.h"
#include "widgets/UiLoader.h"

FWToolItem::~FWToolItem()
{
    delete m_contentView.data();
}

bool FWToolItem::initView()
{
    QWidget* root = platform::UiLoader::load(className());
    if (!root) {
        FW_LOG(QStringLiteral("Couldn't instantiate panel xib"), "-[FWToolItem initView]");
        return true;
    }
    auto* container = qobject_cast<FWToolContainerView*>(root);
    if (!container) {
        FW_LOG(QStringLiteral("The layout of ") + className() + QStringLiteral(" is not a tool container"),
               "-[FWToolItem initView]");
        delete root;
        return false;
    }
    m_contentView = container;
    return true;
}

QWidget* FWToolItem::view()
{
    if (!m_viewLoaded) {
        m_viewLoaded = true;
        initView();
    }
    return m_contentView;
}
