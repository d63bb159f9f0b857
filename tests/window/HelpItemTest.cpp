// Help rows: the bulleted title, its wrapping and growth, and the press-drag-release click.
#include "catalogue/VMHelpItem.h"
#include "platform/Workspace.h"
#include "tests/common/TestEnvironment.h"
#include "window/FWHelpItem.h"
#include "window/FWHelpTitleTextField.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace fwtest;

namespace {

// An empty url is not passed on, so the entry stands for one whose help URL was never set.
std::shared_ptr<VMHelpItem> helpEntry(const QVariant& title, const QString& url = QString())
{
    auto entry = std::make_shared<VMHelpItem>();
    entry->setTitle(title);
    if (!url.isEmpty())
        entry->setHelpURL(url);
    return entry;
}

// Sent straight to the field, as the mouse grab of a press delivers the drags and the release to it
// wherever the pointer is.
void sendMouse(QWidget* field, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    // sendEvent returns after the field has handled the event, so the callers can check the colour
    // and the opened pages on the next line.
    QMouseEvent event(type, QPointF(pos), field->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &event);
}

// Long enough to need at least three lines in the 288 pixels that a 300 pixel wide field leaves
// for text.
const QString kLongTitle = QStringLiteral(
    "How to move your licences to a new computer without losing the products you already installed, "
    "and what to do when the activation server does not answer");

} // namespace

TEST(HelpItem, MissingEntryGivesNoRowAndTheTitleIsShown)
{
    // A missing entry is logged and answered with a null row, so callers must check the result.
    EXPECT_EQ(FWHelpItem::helpItemWithVMHelpItem(nullptr), nullptr);
    EXPECT_TRUE(logContains(QStringLiteral("vmHelpItem = nil")));

    struct Case
    {
        QVariant title;
        QString shown;
    };
    // The second case has an invalid variant as its title. It must come out as an empty string
    // that is not null, which is why isNull is checked apart from the text.
    for (const Case& c : {Case{QStringLiteral("Installing on a new computer"),
                               QStringLiteral("Installing on a new computer")},
                          Case{QVariant(), QStringLiteral("")}}) {
        std::shared_ptr<FWHelpItem> row = FWHelpItem::helpItemWithVMHelpItem(helpEntry(c.title));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->headlineView(), nullptr) << "the view is made on the first call of view";
        QWidget* view = row->view();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view, row->headlineView());
        // A second call of view gives the same widget, so the headline's state is kept between
        // calls.
        EXPECT_EQ(row->view(), view);
        EXPECT_EQ(row->headlineView()->stringValue(), c.shown);
        EXPECT_FALSE(row->headlineView()->stringValue().isNull());
        EXPECT_EQ(row->headlineView()->delegate(), row.get());
        EXPECT_EQ(row->headlineView()->textColor(), FWHelpTitleTextField::normalColor());
        EXPECT_EQ(row->headlineView()->textFont().pixelSize(), 13);
        EXPECT_TRUE(row->childItems().isEmpty());
        EXPECT_FALSE(row->shouldExpand());
        EXPECT_FALSE(row->shouldCollapse());
        EXPECT_TRUE(row->shouldSelect());
    }
}

TEST(HelpItem, PressDragReleaseHighlightsAndOpensOnlyOnAReleaseInside)
{
    QList<QUrl> opened;
    // The handler writes to a list local to this test, so it is replaced by an empty one at the
    // end. Left in place, it would append to a list that no longer exists.
    platform::Workspace::setTestOpenHandler([&](const QUrl& url) { opened.append(url); });
    struct Case
    {
        QString url;
        QPoint release;
        bool opens;
    };
    // A page opens only if the release is inside the field and the URL is acceptable. The second
    // case releases below the field and the third left of it; the last three release inside but
    // hold a file URL, text that is no web address, and no URL.
    const Case cases[] = {
        {QStringLiteral("https://help.tandrel.example/licences"), QPoint(30, 10), true},
        {QStringLiteral("https://help.tandrel.example/licences"), QPoint(30, 400), false},
        {QStringLiteral("https://help.tandrel.example/licences"), QPoint(-5, 10), false},
        {QStringLiteral("file:///etc/passwd"), QPoint(30, 10), false},
        {QStringLiteral("not a url at all"), QPoint(30, 10), false},
        {QString(), QPoint(30, 10), false},
    };
    for (const Case& c : cases) {
        opened.clear();
        std::shared_ptr<FWHelpItem> row =
            FWHelpItem::helpItemWithVMHelpItem(helpEntry(QStringLiteral("Licences"), c.url));
        FWHelpTitleTextField* field = row->headlineView();
        ASSERT_NE(row->view(), nullptr);
        // Read after view(), which makes the field; before that call headlineView() is null.
        field = row->headlineView();
        const QColor normal = FWHelpTitleTextField::normalColor();
        const QColor highlight = FWHelpTitleTextField::highlightColor();
        ASSERT_NE(normal, highlight);

        sendMouse(field, QEvent::MouseButtonPress, QPoint(20, 10), Qt::LeftButton, Qt::LeftButton);
        EXPECT_EQ(field->textColor(), highlight);
        // While the button is held the colour follows the pointer: y = 300 lies below the field,
        // so the highlight goes, and the next move to (25, 12) brings it back without a new press.
        sendMouse(field, QEvent::MouseMove, QPoint(20, 300), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(field->textColor(), normal) << "the pointer left the field";
        sendMouse(field, QEvent::MouseMove, QPoint(25, 12), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(field->textColor(), highlight) << "the pointer came back";
        // The pointer first moves to the place of release, and nothing may open yet: only letting
        // go of the button counts as the click.
        sendMouse(field, QEvent::MouseMove, c.release, Qt::NoButton, Qt::LeftButton);
        EXPECT_TRUE(opened.isEmpty());
        // Qt leaves the button that was let go out of the held buttons, so a release of the only
        // pressed button carries NoButton there.
        sendMouse(field, QEvent::MouseButtonRelease, c.release, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(field->textColor(), normal);
        // The whole list is compared, so a page opened twice fails as well as one not opened.
        EXPECT_EQ(opened, c.opens ? QList<QUrl>{QUrl(c.url)} : QList<QUrl>{})
            << c.url.toStdString() << " released at " << c.release.x() << "," << c.release.y();
    }
    // Another button neither highlights nor clicks.
    std::shared_ptr<FWHelpItem> row = FWHelpItem::helpItemWithVMHelpItem(
        helpEntry(QStringLiteral("Licences"), QStringLiteral("https://help.tandrel.example/licences")));
    // Called for its effect: it makes the field that the events below are sent to.
    row->view();
    opened.clear();
    sendMouse(row->headlineView(), QEvent::MouseButtonPress, QPoint(20, 10), Qt::RightButton,
              Qt::RightButton);
    EXPECT_EQ(row->headlineView()->textColor(), FWHelpTitleTextField::normalColor());
    sendMouse(row->headlineView(), QEvent::MouseButtonRelease, QPoint(20, 10), Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(opened.isEmpty());
    platform::Workspace::setTestOpenHandler([](const QUrl&) {});
}

// With the keyboard focus, Return and Space open the page as a click does; other keys do nothing.
TEST(HelpItem, ReturnAndSpaceOnTheFocusedTitleOpenItsPage)
{
    QList<QUrl> opened;
    platform::Workspace::setTestOpenHandler([&](const QUrl& url) { opened.append(url); });
    const QUrl page(QStringLiteral("https://help.tandrel.example/licences"));
    // Enter on the keypad arrives with KeypadModifier and must still open the page, so the
    // modifiers can't simply be required to be empty. Return with Control is no click.
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    } cases[] = {
        {Qt::Key_Return, Qt::NoModifier, true}, {Qt::Key_Enter, Qt::KeypadModifier, true},
        {Qt::Key_Space, Qt::NoModifier, true},  {Qt::Key_Return, Qt::ControlModifier, false},
        {Qt::Key_A, Qt::NoModifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        opened.clear();
        std::shared_ptr<FWHelpItem> row =
            FWHelpItem::helpItemWithVMHelpItem(helpEntry(QStringLiteral("Licences"), page.toString()));
        ASSERT_NE(row->view(), nullptr);
        EXPECT_TRUE(row->headlineView()->focusPolicy() & Qt::TabFocus) << "Tab reaches the title";
        // keyClick sends a press and a release. Exactly one page is expected, so only one of the
        // two may open it.
        QTest::keyClick(row->headlineView(), c.key, c.modifiers);
        EXPECT_EQ(opened, c.opens ? QList<QUrl>{page} : QList<QUrl>{});
    }
    platform::Workspace::setTestOpenHandler([](const QUrl&) {});
}

// Growth concerns the height alone: the width is given from outside and decides where the title
// wraps.
TEST(HelpItem, ResizeToFitGrowsForWrappedTitlesAndNeverShrinks)
{
    FWHelpTitleTextField field;
    field.resize(300, 30);
    field.setStringValue(QStringLiteral("Licences"));
    field.resizeToFit();
    EXPECT_EQ(field.size(), QSize(300, 30)) << "one line fits";
    // The text starts 12 pixels from the left, beside the bullet, and runs to the right edge: 12 +
    // 288 = 300. Above and below it 4 pixels stay free: 30 - 4 - 4 = 22.
    EXPECT_EQ(field.textFrame(), QRect(12, 4, 288, 22));

    field.setStringValue(kLongTitle);
    field.resizeToFit();
    const QFontMetrics metrics(field.textFont());
    EXPECT_EQ(field.width(), 300);
    // Measured with the field's own font, so the check holds whatever line height the platform's
    // font has.
    EXPECT_GE(field.textFrame().height(), 3 * metrics.height()) << "the long title needs three lines or more";
    const int grown = field.height();

    field.setStringValue(QStringLiteral("Short"));
    field.resizeToFit();
    // resizeToFit takes the present height as the minimum, so a short title after a long one keeps
    // the height the long one needed.
    EXPECT_EQ(field.height(), grown) << "the field never shrinks";

    // The row grows its title when it makes the view.
    std::shared_ptr<FWHelpItem> row = FWHelpItem::helpItemWithVMHelpItem(helpEntry(kLongTitle));
    std::shared_ptr<FWHelpItem> shortRow =
        FWHelpItem::helpItemWithVMHelpItem(helpEntry(QStringLiteral("Licences")));
    // Both rows have the same width, so the greater height comes from the wrapped title and not
    // from a different layout.
    EXPECT_GT(row->view()->height(), shortRow->view()->height());
    EXPECT_EQ(row->view()->width(), shortRow->view()->width());
}

TEST(HelpItem, DrawsTheBulletAndTheTitleInTheTextColour)
{
    FWHelpTitleTextField field;
    field.resize(200, 26);
    auto draw = [&] {
        // A new QImage holds undefined pixels, so it is filled first. DrawChildren without
        // DrawWindowBackground keeps the widget's background off the canvas, and whatever is not
        // black was drawn by the field.
        QImage canvas(field.size(), QImage::Format_ARGB32);
        canvas.fill(Qt::black);
        field.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
        return canvas;
    };
    auto litInTextFrame = [&](const QImage& canvas) {
        int lit = 0;
        const QRect frame = field.textFrame();
        // The bottom and right of a QRect are its last row and column, not one past them, hence <=
        // in both loops.
        for (int y = frame.top(); y <= frame.bottom(); ++y)
            for (int x = frame.left(); x <= frame.right(); ++x)
                lit += canvas.pixelColor(x, y) != QColor(Qt::black);
        return lit;
    };
    field.setStringValue(QString());
    QImage empty = draw();
    // The bullet is drawn even without a title, here centred near (4, 12), while the text frame
    // stays black.
    EXPECT_EQ(empty.pixelColor(4, 12), FWHelpTitleTextField::normalColor()) << "the bullet's centre";
    EXPECT_EQ(empty.pixelColor(4, 3), QColor(Qt::black)) << "above the bullet";
    EXPECT_EQ(litInTextFrame(empty), 0);

    field.setStringValue(QStringLiteral("Licences"));
    // One colour serves bullet and text. The text is only tested for being lit, since smoothed
    // glyph edges have mixed colours.
    field.setTextColor(FWHelpTitleTextField::highlightColor());
    QImage titled = draw();
    EXPECT_EQ(titled.pixelColor(4, 12), FWHelpTitleTextField::highlightColor());
    EXPECT_GT(litInTextFrame(titled), 0);
}

TEST(HelpItem, HelpButtonActionWritesOneEmptyLogLine)
{
    std::shared_ptr<FWHelpItem> row =
        FWHelpItem::helpItemWithVMHelpItem(helpEntry(QStringLiteral("Licences")));
    // Counted before the call, because the log already holds lines from elsewhere; only the
    // difference belongs to the action.
    const qsizetype before = loggedLines().size();
    row->helpButtonAction();
    const QStringList after = loggedLines();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_TRUE(after.last().contains(QStringLiteral("helpButtonAction"))) << after.last().toStdString();
}

TEST(HelpItem, AssistiveTechnologyReadsTheTitleAsALink)
{
    std::shared_ptr<FWHelpItem> row =
        FWHelpItem::helpItemWithVMHelpItem(helpEntry(QStringLiteral("Licences")));
    // The interface is fetched once and asked again after the title changes. The new name shows
    // that it is read from the field at each query, not kept from the first.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(row->view());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Link);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Licences"));
    row->headlineView()->setStringValue(QStringLiteral("Activation"));
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Activation"));
}
