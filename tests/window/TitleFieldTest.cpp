/*
 * Exercises the title field through its public calls: setting a plain or styled title, drawing it,
 * clicking it, typing at it and asking for its accessible name. Drawing tests render the field
 * onto a transparent image and examine the pixels, so they hold whatever background the row
 * paints. Input tests put the field inside a RowView with a RecordingDelegate: a gesture the field
 * handles must show up in the delegate, and one it declines must reach the row. Two titles exclude
 * each other, so several tests set one kind after the other on the same field. The last test feeds
 * oversized titles to this field and to the help row's field.
 */
#include "tests/common/TestEnvironment.h"
#include "widgets/AttributedString.h"
#include "widgets/FWInstallItemTitleField.h"
#include "widgets/FWInstallItemTitleFieldDelegate.h"
#include "widgets/PlainText.h"
#include "window/FWHelpTitleTextField.h"

#include <QAccessible>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QtMath>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using widgets::AttributedString;

// Records what the field tells its row, in order, with the event's type and the field it came from.
class RecordingDelegate : public FWInstallItemTitleFieldDelegate
{
public:
    struct Call
    {
        QString what;
        QEvent::Type eventType;
        FWInstallItemTitleField* field;
    };
    std::vector<Call> calls;

    void singleClicked(QMouseEvent* event, FWInstallItemTitleField* field) override
    {
        // Only the type is copied, because the event does not outlive its delivery and the tests
        // look at the calls afterwards. A null event is recorded as None, which is how the
        // keyboard test tells a key from a click.
        calls.push_back({QStringLiteral("single"), event ? event->type() : QEvent::None, field});
    }
    void doubleClicked(QMouseEvent* event, FWInstallItemTitleField* field) override
    {
        calls.push_back({QStringLiteral("double"), event ? event->type() : QEvent::None, field});
    }

    // Reduces the calls to their names in order of arrival, so that a double click can be compared
    // in one step with "single", "double".
    QStringList names() const
    {
        QStringList list;
        for (const Call& call : calls)
            list << call.what;
        return list;
    }
};

// The row view around the field: counts the presses that the field passes on.
class RowView : public QWidget
{
public:
    int presses = 0;
    QList<int> keys; // the keys that the field passed on

protected:
    // An event reaches these handlers only when the field leaves it unaccepted and Qt offers it to
    // the parent. The row's double-click handler adds to the same counter, so a declined double
    // click counts 2: one for the first press and one for the double-click event.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseDoubleClickEvent(QMouseEvent*) override { ++presses; }
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

// The field's own drawing, without any background, on a transparent image.
QImage drawn(FWInstallItemTitleField& field)
{
    QImage image(field.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out DrawWindowBackground, which is among render's default
    // flags and would fill the image, so that inkBounds would report the whole field instead of
    // the glyphs.
    field.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The smallest rectangle holding every pixel that is not fully transparent; null when there is none.
QRect inkBounds(const QImage& image)
{
    // A null rectangle united with another gives the other, so the first inked pixel sets the
    // bounds and later ones widen them. Ink at (3, 2) and (5, 4) gives left 3, top 2, right 5 and
    // bottom 4: right and bottom are the last inked column and row, not one past them.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The font expected of plain titles. Its size is in pixels, so the comparisons do not depend on
// the screen's resolution.
QFont boldThirteen()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

const QColor white = QColor::fromRgbF(1.0, 1.0, 1.0, 1.0);

} // namespace

TEST(TitleField, APlainTitleAfterAStyledOneIsDrawnInBoldWhiteThirteen)
{
    FWInstallItemTitleField field;
    field.resize(240, 30);
    // The styled title differs from the plain look in family, size and colour, so anything left
    // over from it shows in the checks below.
    field.setAttributedStringValue(AttributedString(QStringLiteral("Styled Title"),
                                                    AttributedString::font(QStringLiteral("Helvetica"), 20),
                                                    QColor(0xff, 0x3b, 0x30)));
    field.setStringValue(QStringLiteral("Plain Title"));

    EXPECT_FALSE(field.attributedStringValue().has_value());
    EXPECT_EQ(field.stringValue(), QStringLiteral("Plain Title"));
    // Both ways of setting a title end in displayedTitle, so the plain title's look can be checked
    // as a styled run, before any pixel is compared.
    const std::optional<AttributedString> shown = field.displayedTitle();
    ASSERT_TRUE(shown.has_value());
    // Stops the test here if the count is wrong, since first() on an empty list is not allowed.
    ASSERT_EQ(shown->runs().size(), 1);
    const AttributedString::Run& run = shown->runs().first();
    EXPECT_EQ(run.text, QStringLiteral("Plain Title"));
    EXPECT_EQ(run.color, white);
    EXPECT_TRUE(run.font.bold());
    EXPECT_EQ(run.font.pixelSize(), 13);
    // The system font, not whatever an unnamed family happens to resolve to.
    EXPECT_EQ(QFontInfo(run.font).family(), QFontInfo(QGuiApplication::font()).family());

    // Drawn exactly like the same text given as a bold white 13 styled title, and unlike a regular one.
    const QImage image = drawn(field);
    FWInstallItemTitleField same;
    // Images of different sizes never compare equal, so the comparison fields take the size of the
    // first.
    same.resize(field.size());
    same.setAttributedStringValue(AttributedString(QStringLiteral("Plain Title"), boldThirteen(), white));
    EXPECT_TRUE(image == drawn(same)) << "drawn unlike the bold white 13 styled title";
    QFont regular = boldThirteen();
    regular.setBold(false);
    // The counterpart to the check above: if weight made no visible difference on this system,
    // equality with the bold title would prove little.
    FWInstallItemTitleField notBold;
    notBold.resize(field.size());
    notBold.setAttributedStringValue(AttributedString(QStringLiteral("Plain Title"), regular, white));
    EXPECT_FALSE(image == drawn(notBold)) << "drawn like a regular weight title";

    // White ink only: no trace of the styled title's red.
    bool sawWhite = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 0)
                continue;
            // White ink has equal channels at any coverage, and the 2 leaves room for rounding
            // when the premultiplied colours are converted back. A solid pixel of the styled red
            // has red 255 and green 59, and 59 is below 253, so it fails.
            EXPECT_GE(qGreen(p), qRed(p) - 2) << x << "," << y;
            // At least one pixel must be fully opaque white. Without this, a blank image would
            // pass the loop, as it skips transparent pixels.
            sawWhite = sawWhite || p == qRgba(255, 255, 255, 255);
        }
    EXPECT_TRUE(sawWhite);
}

TEST(TitleField, AStyledTitleReplacesThePlainOneAndIsDrawnAsGiven)
{
    FWInstallItemTitleField field;
    field.resize(240, 30);
    field.setStringValue(QStringLiteral("Plain"));
    const AttributedString styled(QStringLiteral("Red"), boldThirteen(), QColor(0xff, 0, 0));
    field.setAttributedStringValue(styled);

    // Null, not just empty: setting a styled title has to withdraw the plain one, or the field
    // would hold two titles at once.
    EXPECT_TRUE(field.stringValue().isNull());
    ASSERT_TRUE(field.attributedStringValue().has_value());
    EXPECT_EQ(*field.displayedTitle(), styled);
    const QImage image = drawn(field);
    bool sawRed = false;
    // One fully opaque red pixel is enough. Glyph edges are blended and would not equal the pure
    // colour, so the test does not ask it of every inked pixel.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sawRed = sawRed || image.pixel(x, y) == qRgba(255, 0, 0, 255);
    EXPECT_TRUE(sawRed);
}

TEST(TitleField, NothingIsDrawnWithoutATitle)
{
    FWInstallItemTitleField fresh;
    fresh.resize(200, 24);
    EXPECT_FALSE(fresh.displayedTitle().has_value());
    EXPECT_TRUE(inkBounds(drawn(fresh)).isNull());

    FWInstallItemTitleField cleared;
    cleared.resize(200, 24);
    cleared.setStringValue(QStringLiteral("Something"));
    // Shows that the title was really drawn before it is cleared. Otherwise the null bounds at the
    // end could come from a field that never draws.
    ASSERT_FALSE(inkBounds(drawn(cleared)).isNull());
    cleared.setStringValue(QString());
    EXPECT_FALSE(cleared.displayedTitle().has_value());
    EXPECT_TRUE(inkBounds(drawn(cleared)).isNull());
}

TEST(TitleField, TheTitleStartsAtTheTopLeftCornerOfATallField)
{
    const QFontMetricsF metrics(boldThirteen());
    FWInstallItemTitleField field;
    field.resize(300, 90);
    // Capital H has a flat top and foot and no descender, so its ink runs from the cap height to
    // the baseline and can be compared with the font metrics.
    field.setStringValue(QStringLiteral("HHHH"));
    const QRect one = inkBounds(drawn(field));
    ASSERT_FALSE(one.isNull());
    EXPECT_LE(one.left(), 2);
    // The capitals' tops lie where the line's ascent ends above the cap height, not lower.
    EXPECT_LE(one.top(), qCeil(metrics.ascent() - metrics.capHeight()) + 1);
    EXPECT_LT(one.bottom(), qCeil(metrics.height()));

    // A styled title with a line break puts its second line below the first, still from the top.
    AttributedString twoLines(QStringLiteral("HHHH"), boldThirteen(), white);
    // The line break sits at the start of the second run, so the test also covers a break that
    // falls between two colours.
    twoLines.append(QStringLiteral("\nHHHH"), boldThirteen(), QColor(0xff, 0xcc, 0x00));
    field.setAttributedStringValue(twoLines);
    const QRect two = inkBounds(drawn(field));
    EXPECT_EQ(two.top(), one.top());
    // The second line must add about one line height below the first; the floor and the 1
    // subtracted allow for rounding to whole pixels. The upper limit on the next line rules out
    // extra space between the lines.
    EXPECT_GE(two.bottom(), one.bottom() + qFloor(metrics.height()) - 1);
    EXPECT_LT(two.bottom(), 2 * qCeil(metrics.lineSpacing()) + 2);
}

namespace {

enum class Gesture { Click, DoubleClick };

struct ClickCase
{
    const char* name;
    Qt::MouseButton button;
    Gesture gesture;
    // Pairs with expectedEventTypes by index: the n-th call must carry the n-th type, so both
    // lists need the same length. A double click lists "single" first because its first press is
    // reported before anyone can know that a second follows.
    QStringList expectedCalls;
    std::vector<QEvent::Type> expectedEventTypes;
    int pressesPassedOn;
};

} // namespace

// Clicks arrive through the window as the system delivers them: a double click is press, release, then a
// double-click event for the second press, then release.
TEST(TitleField, ClicksReachTheDelegateAsSingleThenDouble)
{
    const std::vector<ClickCase> cases = {
        {"left click",
         Qt::LeftButton,
         Gesture::Click,
         {QStringLiteral("single")},
         {QEvent::MouseButtonPress},
         0},
        {"left double click",
         Qt::LeftButton,
         Gesture::DoubleClick,
         {QStringLiteral("single"), QStringLiteral("double")},
         {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick},
         0},
        {"right click", Qt::RightButton, Gesture::Click, {}, {}, true},
        {"right double click", Qt::RightButton, Gesture::DoubleClick, {}, {}, 2},
        {"middle double click", Qt::MiddleButton, Gesture::DoubleClick, {}, {}, 2},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        RowView row;
        row.resize(200, 40);
        // The row owns the field as its parent and deletes it. The delegate is declared after the
        // row, so it is destroyed first, while the field still exists.
        auto* field = new FWInstallItemTitleField(&row);
        field->setGeometry(10, 10, 150, 20);
        field->setStringValue(QStringLiteral("Title"));
        RecordingDelegate delegate;
        field->setDelegate(&delegate);
        row.show();
        // A window handle exists only once the native window is created, and input sent through it
        // needs a window that is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
        QWindow* window = row.windowHandle();
        // Events go to the window, so the point must be in the row's coordinates: (20, 10) in the
        // field, which lies at (10, 10), becomes (30, 20).
        const QPoint at = field->mapTo(&row, QPoint(20, 10));
        if (c.gesture == Gesture::Click)
            QTest::mouseClick(window, c.button, {}, at);
        else
            QTest::mouseDClick(window, c.button, {}, at);

        EXPECT_EQ(delegate.names(), c.expectedCalls);
        // Ends the test on a mismatch, as the loop below indexes both lists by the size of the
        // first.
        ASSERT_EQ(delegate.calls.size(), c.expectedEventTypes.size());
        for (size_t i = 0; i < delegate.calls.size(); ++i) {
            EXPECT_EQ(delegate.calls[i].eventType, c.expectedEventTypes[i]);
            EXPECT_EQ(delegate.calls[i].field, field);
        }
        EXPECT_EQ(row.presses, c.pressesPassedOn);
    }
}

// The keyboard stands for the clicks, without an event; other keys go on to the row (and the list).
TEST(TitleField, ReturnIsADoubleClickAndSpaceASingleClickOtherKeysGoOn)
{
    struct Case
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QStringList calls;
        bool passedOn;
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, {QStringLiteral("double")}, false},
        {"Enter of the keypad", Qt::Key_Enter, Qt::KeypadModifier, {QStringLiteral("double")}, false},
        {"Space", Qt::Key_Space, Qt::NoModifier, {QStringLiteral("single")}, false},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, {}, true},
        {"Down", Qt::Key_Down, Qt::NoModifier, {}, true},
        {"a letter", Qt::Key_A, Qt::NoModifier, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowView row;
        auto* field = new FWInstallItemTitleField(&row);
        field->setStringValue(QStringLiteral("Title"));
        RecordingDelegate delegate;
        field->setDelegate(&delegate);
        EXPECT_TRUE(field->focusPolicy() & Qt::TabFocus) << "Tab reaches the title";
        // The key goes straight to the field, so the row need not be shown or have focus. If the
        // field ignores the key, Qt offers it to the parent, where RowView records it.
        QTest::keyClick(field, c.key, c.modifiers);
        EXPECT_EQ(delegate.names(), c.calls);
        for (const RecordingDelegate::Call& call : delegate.calls)
            EXPECT_EQ(call.eventType, QEvent::None);
        EXPECT_EQ(row.keys.contains(c.key), c.passedOn);
    }
}

TEST(TitleField, ADelegateThatIsGoneHearsNothing)
{
    FWInstallItemTitleField field;
    field.resize(150, 20);
    field.setStringValue(QStringLiteral("Title"));
    auto delegate = std::make_unique<RecordingDelegate>();
    field.setDelegate(delegate.get());
    // The delegate goes without being unset first, so the field has to notice its end by itself.
    // The double click then exercises both kinds of call, and delegate() must answer null.
    delegate.reset();
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    QTest::mouseDClick(field.windowHandle(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(field.delegate(), nullptr);
}

TEST(TitleField, TheAccessibleNameFollowsTheTitle)
{
    FWInstallItemTitleField field;
    // Qt owns the interface and keeps it for the object. The test asks the same one after each
    // change, so a name remembered from an earlier title would be found out.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&field);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), QString());

    field.setStringValue(QStringLiteral("Plain Name"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Plain Name"));
    AttributedString styled(QStringLiteral("Styled Name"), boldThirteen(), white);
    styled.append(QStringLiteral(" New"), boldThirteen(), QColor(0xff, 0x3b, 0x30));
    field.setAttributedStringValue(styled);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Styled Name New"));
    field.setStringValue(QString());
    EXPECT_EQ(iface->text(QAccessible::Name), QString());
}

// Titles come from the catalogue. The title fields of the install and help rows lay out, draw and read out
// at most the bound of outside text, so that a title of megabytes neither holds every repaint nor the
// screen reader.
TEST(TitleField, TitlesOfMegabytesAreDrawnAndReadWithinTheBound)
{
    const qsizetype bound = widgets::maximumShownLength;
    const QChar ellipsis(0x2026);
    // The first run ends 10 characters short of the bound and the second brings 400 more, so the
    // cut falls inside the second: 9 of its characters stay and the ellipsis takes the last place.
    AttributedString styled(QString(bound - 10, u'x'), boldThirteen(), white);
    styled.append(QStringLiteral(" New").repeated(100), boldThirteen(), QColor(0xff, 0x3b, 0x30));
    const struct
    {
        const char* name;
        std::optional<AttributedString> styled;
        QString plain;
    } cases[] = {
        {"2,000,000 characters", std::nullopt, QString(2000000, u'x')},
        {"400,000 lines", std::nullopt, QStringLiteral("line\n").repeated(400000)},
        {"styled, cut in its second run", styled, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FWInstallItemTitleField field;
        field.resize(300, 40);
        if (c.styled)
            field.setAttributedStringValue(*c.styled);
        else
            field.setStringValue(c.plain);
        field.grab(); // lays the title out and draws it
        const QString read = field.accessibleTitle();
        // The ellipsis counts towards the bound, so the text keeps one character less than the
        // bound.
        EXPECT_EQ(read.size(), bound);
        EXPECT_EQ(read.back(), ellipsis);
        if (c.styled) {
            const QList<AttributedString::Run> runs = field.displayedTitle()->runs();
            ASSERT_EQ(runs.size(), 2);
            EXPECT_EQ(runs.last().color, QColor(0xff, 0x3b, 0x30)) << "the ellipsis ends the run it cuts";
            // The help field is given plain titles only, so the styled case ends here.
            continue;
        }

        FWHelpTitleTextField help;
        help.resize(300, 40);
        help.setStringValue(c.plain);
        help.resizeToFit();
        help.grab();
        // Here the check is on stringValue itself: this field gives back the shortened title, not
        // the one it was given.
        EXPECT_EQ(help.stringValue().size(), bound);
        EXPECT_EQ(help.stringValue().back(), ellipsis);
    }
}
