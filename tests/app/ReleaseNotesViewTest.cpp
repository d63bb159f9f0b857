// The update dialogue shows what the feed says within the bounds of its layout: release notes beyond them are
// shown in part, with one log line, and outside text in its labels and tooltips is cut; notes within them
// look as they always did.
#include "app/FWReleaseNotesView.h"
#include "app/FWSoftwareUpdateAlert.h"
#include "base/VMLogger.h"
#include "platform/TextLayoutBounds.h"
#include "tests/common/DocumentShape.h"
#include "tests/common/TestEnvironment.h"
#include "widgets/InertTextDocument.h"
#include "widgets/PlainText.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace fwtest;
using platform::TextLayoutBounds;

namespace {

// Just the fixed start of the log line; what follows it is left open, so the tests do not depend
// on the stated reason.
const QString ShownInPart = QStringLiteral("The release notes are shown in part: ");

// Counts lines, not occurrences: a line that holds the text twice still adds one.
int linesContaining(const QString& text)
{
    int n = 0;
    for (const QString& line : loggedLines())
        n += line.contains(text) ? 1 : 0;
    return n;
}

using fwtest::longestBlock;

// The addresses stay unset, so tests that need a link or a download add them to the returned item.
FWUpdateFeedItem itemWithNotes(const QString& notes)
{
    FWUpdateFeedItem item;
    item.versionString = QStringLiteral("9");
    item.displayVersionString = QStringLiteral("9");
    item.itemDescription = notes;
    return item;
}

} // namespace

TEST(ReleaseNotesView, NotesBeyondTheLayoutBoundsAreShownInPartWithOneLogLine)
{
    // Each case strains another bound: the length of one paragraph, the height of many breaks
    // inside a single paragraph in a large font, and the number of paragraphs, as each newline of
    // plain text starts a new one.
    const struct
    {
        const char* name;
        QString notes;
    } cases[] = {
        {"one word of 1,000,000 characters", QString(1000000, u'x')},
        {"200,000 line breaks in a 200-pixel font",
         QStringLiteral("<p style=\"font-size:200px\">") + QStringLiteral("<br>").repeated(200000)},
        {"200,000 lines", QStringLiteral("line\n").repeated(200000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the single line counted at the end belongs to this case.
        VMLogger::sharedLogger()->clearText();
        FWSoftwareUpdateAlert alert(itemWithNotes(c.notes));
        ASSERT_NE(alert.window(), nullptr);
        alert.show();
        alert.window()->grab(); // lays the whole dialogue out and paints it
        const QTextDocument* shown = alert.releaseNotesView()->document();
        // One paragraph above the maximum is accepted here, while length and height are held to
        // their bounds exactly.
        EXPECT_LE(shown->blockCount(), TextLayoutBounds::maximumParagraphs + 1);
        EXPECT_LE(longestBlock(*shown), TextLayoutBounds::maximumParagraphLength);
        const qint64 worstCase = TextLayoutBounds::worstCaseHeight(shown);
        EXPECT_LE(worstCase, TextLayoutBounds::maximumTextHeight);
        // The estimate must lie at or above the height really laid out. Together with the check
        // before it, this gives real height <= worst case <= maximum.
        EXPECT_LE(shown->size().height(), worstCase);
        EXPECT_EQ(linesContaining(ShownInPart), 1);
    }
}

TEST(ReleaseNotesView, NotesWithinTheBoundsLookAsTheyDid)
{
    // Mixes headings, nested lists, a table with a spanning cell, a sized picture and preformatted
    // blanks, so that a loss of any of these formats shows up in the compared HTML.
    const QString rich = QStringLiteral(
        "<h2>Glow 2.0</h2><p>Now <b>faster</b>, <i>brighter</i> and <a href=\"https://example.test/\">"
        "documented</a> <img src=\"glow.png\" width=40 height=20>.</p>"
        "<ul><li>one<ul><li>nested</li></ul></li><li>two</li></ul><ol><li>first</li><li>second</li></ol>"
        "<table border=1 cellpadding=4><tr><th>Host</th><th>Version</th></tr>"
        "<tr><td>Motion</td><td rowspan=2>5.6</td></tr><tr><td>FCP X</td></tr></table>"
        "<pre>code  as  it  is</pre>");
    const QString plain = QStringLiteral("Fixes:\n- the glow\n\n- <the rest>\n");
    VMLogger::sharedLogger()->clearText();
    FWReleaseNotesView view;
    // The rich notes come back after the plain ones, so both changes of kind are tried and nothing
    // of the earlier notes may linger.
    for (const QString& notes : {rich, plain, rich}) {
        // What the view showed before it bounded its notes: the text read straight into its own document.
        QTextBrowser reference;
        widgets::InertTextDocument::installOn(&reference);
        // The plain notes hold a bracketed phrase too, but Qt looks for a tag before the first
        // line break, and "Fixes:" has none, so they are read as plain text.
        if (Qt::mightBeRichText(notes))
            reference.setHtml(notes);
        else
            reference.setPlainText(notes);

        view.setNotes(notes);
        // Comparing HTML instead of plain text makes fonts, lists and tables count as well.
        EXPECT_EQ(view.document()->toHtml(), reference.document()->toHtml());
        // The notes before are gone with the document that held them.
        EXPECT_EQ(view.findChildren<QTextDocument*>().size(), 1);
    }
    EXPECT_EQ(linesContaining(ShownInPart), 0);
}

TEST(ReleaseNotesView, TheDialoguesLabelsAndTooltipShowOutsideTextWithinTheirBound)
{
    FWUpdateFeedItem item = itemWithNotes(QString());
    item.displayVersionString = QString(2000000, u'9');
    item.releaseNotesURL = QUrl(QStringLiteral("https://example.test/") + QString(4000000, u'n'));
    FWSoftwareUpdateAlert alert(item);
    ASSERT_NE(alert.window(), nullptr);
    alert.show();
    alert.window()->grab();

    const QString message = alert.messageTextField()->text();
    // The size is exact: the closing ellipsis is counted within the bound, not added to it. The
    // cut falls inside the version, so the rest of the sentence is gone.
    EXPECT_EQ(message.size(), widgets::maximumShownLength);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Version 999")));
    EXPECT_TRUE(message.endsWith(QChar(0x2026)));
    // Reading the tooltip back through a document counts the characters a user sees, without
    // markup or escapes.
    QTextDocument tooltip;
    tooltip.setHtml(alert.releaseNotesLinkField()->toolTip());
    EXPECT_EQ(tooltip.toPlainText().size(), widgets::maximumShownLength);
    EXPECT_TRUE(tooltip.toPlainText().startsWith(QStringLiteral("https://example.test/nnn")));
}
