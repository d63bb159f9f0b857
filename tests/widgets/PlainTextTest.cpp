// Outside text in alerts, labels and table tooltips shows literally, whatever markup it holds, and the
// pictures that markup names are never read.
#include "widgets/PlainText.h"
#include "tests/common/LiteralText.h"
#include "tests/common/PictureTraps.h"
#include "tests/common/TestEnvironment.h"
#include "widgets/Alert.h"
#include "widgets/PlainTextTableView.h"

#include <QApplication>
#include <QHelpEvent>
#include <QStandardItemModel>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace fwtest;

// The tooltip on screen, or none.
QLabel* shownToolTip()
{
    // QTipLabel is private to Qt, so it is recognised by its class name and handed on as the
    // QLabel it derives from. The visibility check passes over a tip that exists but is hidden.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            return qobject_cast<QLabel*>(w);
    return nullptr;
}

// Asks the table for the tooltip of its first cell, as hovering over it does.
void hoverFirstCell(QTableView& table)
{
    // visualRect answers in viewport coordinates, which is why the event goes to the viewport and
    // the global position is mapped from there. sendEvent delivers before it returns, so the
    // caller can look for the tip straight away.
    const QRect cell = table.visualRect(table.model()->index(0, 0));
    QHelpEvent event(QEvent::ToolTip, cell.center(), table.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(table.viewport(), &event);
}

} // namespace

TEST(PlainText, AlertsLabelsAndTableTooltipsShowMarkupLiterally)
{
    PictureTraps traps;
    for (const PictureTrap& trap : traps.traps()) {
        SCOPED_TRACE(trap.name);
        const QString markup = PictureTraps::pictureMarkup(trap.source);

        auto alert = std::make_unique<widgets::Alert>();
        alert->setMessageText(markup + QStringLiteral(" failed"));
        alert->setInformativeText(QStringLiteral("Refused to download code from: http://host/") + markup);
        alert->show();
        expectShownLiterally(alert->findChild<QLabel*>(QStringLiteral("messageText")),
                             markup + QStringLiteral(" failed"));
        expectShownLiterally(alert->findChild<QLabel*>(QStringLiteral("informativeText")),
                             QStringLiteral("Refused to download code from: http://host/") + markup);
        alert.reset();

        // A label that its interface resource made rich is plain after setPlainText.
        QLabel label;
        // Starts from the format that would interpret the markup, so the check fails if
        // setPlainText leaves the format alone.
        label.setTextFormat(Qt::RichText);
        widgets::setPlainText(&label, markup);
        expectShownLiterally(&label, markup);

        // A path whose folders spell a picture, as a file name can.
        const QString path = QStringLiteral("/home/user/Downloads/") + markup + QStringLiteral("/Glow.app");
        // Declared before the table, which is therefore destroyed first and never outlives its
        // model.
        QStandardItemModel model(1, 1);
        model.setData(model.index(0, 0), path, Qt::DisplayRole);
        model.setData(model.index(0, 0), path, Qt::ToolTipRole);
        widgets::PlainTextTableView table;
        table.setModel(&model);
        table.resize(400, 200);
        table.show();
        hoverFirstCell(table);
        QLabel* tip = shownToolTip();
        ASSERT_NE(tip, nullptr);
        // Painting the tip forces its text to be laid out, the point at which a picture named in
        // live markup would be loaded.
        tip->grab();
        EXPECT_EQ(tip->text(), widgets::plainToolTip(path));
        // The tip holds escaped HTML. Reading it back as HTML must give the path again, character
        // for character, with no part taken as a tag.
        QTextDocument shown;
        shown.setHtml(tip->text());
        EXPECT_EQ(shown.toPlainText(), path);
        // Hides the tip so that the next trap's search does not find this one.
        QToolTip::hideText();
        expectNothingFor(20);

        // Checked after the alert, the label and the tooltip have all been shown, so one pair of
        // checks covers the three of them.
        EXPECT_FALSE(traps.takeReaderFreed()) << "the FIFO was opened";
        EXPECT_FALSE(traps.fifoHasReader());
    }
}

TEST(PlainText, ATooltipOfNoTextIsNoTooltipAndLineBreaksStay)
{
    EXPECT_EQ(widgets::plainToolTip(QString()), QString());
    QTextDocument shown;
    // Covers the characters that HTML would alter: a bare < or & could start markup, and a bare
    // line break would collapse into a space.
    shown.setHtml(widgets::plainToolTip(QStringLiteral("a < b & c\nd")));
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("a < b & c\nd"));
}

TEST(PlainText, OutsideTextInAlertsLabelsAndTooltipsIsCutToItsBound)
{
    // The bound counts UTF-16 units and includes the ellipsis, so text that is cut keeps at most
    // bound - 1 units of its own.
    const qsizetype bound = widgets::maximumShownLength;
    const QString ellipsis(QChar(0x2026));
    const QString emoji = QStringLiteral("\U0001F600");
    const struct
    {
        const char* name;
        QString text;
        QString shown;
    } cases[] = {
        {"a title of 2,000,000 characters", QString(2000000, u'x'), QString(bound - 1, u'x') + ellipsis},
        {"400,000 lines", QStringLiteral("line\n").repeated(400000),
         QStringLiteral("line\n").repeated(bound / 5).left(bound - 1) + ellipsis},
        {"as long as may be", QString(bound, u'x'), QString(bound, u'x')},
        {"one character longer", QString(bound + 1, u'x'), QString(bound - 1, u'x') + ellipsis},
        {"a surrogate pair at the cut", QString(bound - 2, u'x') + emoji + QStringLiteral("yy"),
         QString(bound - 2, u'x') + ellipsis},
    };
    // Compared whole, but told apart by their sizes: a failure does not print megabytes.
    const auto same = [](const QString& shown, const QString& expected) {
        return shown == expected ? ::testing::AssertionSuccess()
                                 : ::testing::AssertionFailure() << shown.size() << " characters shown, "
                                                                 << expected.size() << " expected";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(same(widgets::shownText(c.text), c.shown));

        auto alert = std::make_unique<widgets::Alert>();
        alert->setMessageText(c.text);
        alert->setInformativeText(c.text);
        alert->show();
        alert->grab(); // lays the wrapping labels out and paints them
        EXPECT_TRUE(same(alert->messageText(), c.shown));
        EXPECT_TRUE(same(alert->informativeText(), c.shown));
        // The accessible name is a separate property of the label, so it has to be cut as well as
        // the visible text.
        EXPECT_TRUE(
            same(alert->findChild<QLabel*>(QStringLiteral("messageText"))->accessibleName(), c.shown));
        alert.reset();

        QLabel label;
        label.setWordWrap(true);
        widgets::setPlainText(&label, c.text);
        EXPECT_TRUE(same(label.text(), c.shown));

        QTextDocument tooltip;
        tooltip.setHtml(widgets::plainToolTip(c.text));
        // Compares lengths alone, which also keeps a failure's output to two numbers.
        EXPECT_EQ(tooltip.toPlainText().size(), c.shown.size());
    }
}
