// The tool base: one instance per tool class, the row view loaded once from the layout named after the
// class, the panel drawn inside the row, and the rows' texts whole in the tools tab.
#include "base/VMLogger.h"
#include "tests/common/TestEnvironment.h"
#include "tools/FWToolContainerView.h"
#include "tools/FWToolItem.h"
#include "window/FWInstallManager.h"
#include "window/FWOutlineView.h"

#include <QDateTime>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// A tool whose layout does not exist.
class FWToolWithoutLayout : public FWToolItem
{
public:
    static std::shared_ptr<FWToolWithoutLayout> tool() { return sharedTool<FWToolWithoutLayout>(); }
    QString className() const override { return QStringLiteral("FWToolWithoutLayout"); }
};

// A tool whose layout is another kind of widget: the log window's.
class FWToolWithWrongLayout : public FWToolItem
{
public:
    QString className() const override { return QStringLiteral("VMLogger"); }
};

// The labels of a tool row that show text are as high as their text at their width in the row (a wrapped
// text on as many lines as it needs), and lie inside the row's panel.
// True when every shown label of the row is as high as its text needs and lies inside the row's panel.
bool textsWhole(QWidget* row)
{
    const QRectF panel = FWToolContainerView::panelRect(QRectF(row->rect()));
    for (QLabel* label : row->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const int needed =
            label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        if (label->height() < needed ||
            QRect(label->mapTo(row, QPoint(0, 0)), label->size()).bottom() > panel.bottom())
            return false;
    }
    return true;
}

void expectTextsWhole(QWidget* row)
{
    const QRectF panel = FWToolContainerView::panelRect(QRectF(row->rect()));
    for (QLabel* label : row->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->objectName().toStdString());
        const int needed =
            label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_GE(label->height(), needed) << "at width " << label->width();
        const QRect inRow(label->mapTo(row, QPoint(0, 0)), label->size());
        EXPECT_LE(inRow.bottom(), panel.bottom());
    }
}

} // namespace

TEST(ToolItem, OneInstancePerToolClass)
{
    EXPECT_EQ(FWToolWithoutLayout::tool(), FWToolWithoutLayout::tool());
    EXPECT_NE(FWToolWithoutLayout::tool(), nullptr);
}

TEST(ToolItem, AMissingLayoutIsLoggedOnceAndLeavesNoView)
{
    FWToolWithoutLayout tool;
    EXPECT_TRUE(tool.initView());
    EXPECT_TRUE(fwtest::logContains(QStringLiteral("Couldn't instantiate panel xib")));
    fwtest::clearSystemLog();
    VMLogger::sharedLogger()->clearText();
    EXPECT_EQ(tool.view(), nullptr);
    EXPECT_EQ(tool.view(), nullptr);
    EXPECT_EQ(fwtest::loggedLines().filter(QStringLiteral("Couldn't instantiate panel xib")).size(), 1)
        << "the view is loaded once";
    EXPECT_TRUE(tool.childItems().isEmpty());
    EXPECT_FALSE(tool.shouldExpand() || tool.shouldCollapse() || tool.shouldSelect());
}

TEST(ToolItem, ALayoutThatIsNoToolContainerIsRefused)
{
    FWToolWithWrongLayout tool;
    EXPECT_FALSE(tool.initView());
    EXPECT_EQ(tool.contentView(), nullptr);
}

TEST(ToolItem, ThePanelLiesInsideTheRowAndIsDrawnThere)
{
    EXPECT_EQ(FWToolContainerView::panelRect(QRectF(0, 0, 300, 100)), QRectF(0, 4, 292, 92));
    FWToolContainerView view;
    view.resize(300, 100);
    QImage image(300, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(image.pixel(150, 1)), 0) << "above the panel";
    EXPECT_EQ(qAlpha(image.pixel(296, 50)), 0) << "right of the panel";
    const QColor inside = image.pixelColor(150, 50);
    EXPECT_GT(inside.alpha(), 150);
    EXPECT_LT(inside.red(), 60) << "a dark panel";
}

// In the tools tab every text of a tool row shows whole.
TEST(ToolItem, EveryTextOfAToolRowShowsWholeInTheToolsTab)
{
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    manager->setLastUpdateDate(QDateTime::currentDateTimeUtc().addSecs(-60)); // showing refreshes nothing
    manager->setAttachedToStatusItem(false);
    manager->show();
    manager->selectMainTabViewAtIndex(3);
    FWOutlineView* list = manager->toolItemsTable();
    ASSERT_NE(list, nullptr);
    for (const std::shared_ptr<FWToolItem>& tool : FWToolItem::toolItems()) {
        SCOPED_TRACE(tool->className().toStdString());
        ASSERT_TRUE(fwtest::waitUntil([&] { return list->isShowingViewOf(tool.get()); }));
        // The row lays itself out after the list placed it.
        EXPECT_TRUE(fwtest::waitUntil([&] { return textsWhole(tool->view()); }));
        expectTextsWhole(tool->view());
    }

    manager->hide();
    manager->setLastUpdateDate(QDateTime());
}
