// The document of the views that show rich text from outside: every picture it names is a transparent
// 1x1 placeholder and nothing else it names is read, in HTML and Markdown alike, in a copy made for
// measuring too; installed on a view it keeps the view's settings and follows no link.
#include "widgets/InertTextDocument.h"
#include "tests/common/LiteralText.h"
#include "tests/common/PictureTraps.h"
#include "tests/common/TestEnvironment.h"

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

using namespace fwtest;
using widgets::InertTextDocument;

struct RichCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It wraps the
    // trap's source in markup that names it.
    QString (*text)(const QString& source);
    bool markdown;
    // How many placeholder pictures the document must hold. Style sheets and backgrounds count 0,
    // as they put no picture into the text itself.
    int pictures;
};

} // namespace

// Runs each kind of markup against each trap and checks the view's document, a copy of it and a
// direct request for the resource.
TEST(InertTextDocument, ReadsNothingThatRichTextNames)
{
    const RichCase cases[] = {
        {"a picture", [](const QString& s) { return QStringLiteral("<p>a <img src=\"%1\"> b</p>").arg(s); },
         false, 1},
        {"a file URL", [](const QString& s) { return QStringLiteral("<img src=\"file://%1\">").arg(s); },
         false, 1},
        {"a style sheet",
         [](const QString& s) { return QStringLiteral("<link rel=stylesheet href=\"%1\"><p>a</p>").arg(s); },
         false, 0},
        {"a background picture",
         [](const QString& s) {
             return QStringLiteral("<table background=\"%1\"><tr><td style=\"background-image: url(%1)\">a"
                                   "</td></tr></table>")
                 .arg(s);
         },
         false, 0},
        {"a Markdown picture", [](const QString& s) { return QStringLiteral("a ![p](%1) b").arg(s); }, true,
         1},
    };
    PictureTraps traps;
    for (const RichCase& c : cases) {
        for (const PictureTrap& trap : traps.traps()) {
            SCOPED_TRACE(std::string(c.name) + ", " + trap.name);
            QTextBrowser view;
            // Installed before the text is set, so whatever is looked up during parsing or layout
            // already goes through this document.
            InertTextDocument::installOn(&view);
            if (c.markdown)
                view.setMarkdown(c.text(trap.source));
            else
                view.setHtml(c.text(trap.source));
            view.resize(300, 200);
            view.show();
            // Painting into a pixmap forces layout and drawing, so a picture fetched only when it
            // is needed is asked for here as well.
            view.grab();
            EXPECT_EQ(expectOnlyPlaceholderPictures(view.document()), c.pictures);
            EXPECT_NE(qobject_cast<InertTextDocument*>(view.document()), nullptr)
                << "the view kept its document";

            // The row measures its description on a copy.
            const std::unique_ptr<InertTextDocument> copy = InertTextDocument::copyOf(*view.document());
            // Setting a width lays the copy out, the moment at which it would look for its
            // pictures.
            copy->setTextWidth(250);
            EXPECT_EQ(copy->toPlainText(), view.document()->toPlainText());
            EXPECT_EQ(expectOnlyPlaceholderPictures(copy.get()), c.pictures);

            EXPECT_EQ(view.document()
                          ->resource(QTextDocument::StyleSheetResource, QUrl::fromLocalFile(trap.source))
                          .toString(),
                      QString());
            // Checked last, so that a read by the view, by the copy or by the direct request would
            // all show.
            EXPECT_FALSE(traps.takeReaderFreed()) << "the FIFO was opened";
            EXPECT_FALSE(traps.fifoHasReader());
        }
    }
}

TEST(InertTextDocument, OnAViewItKeepsTheViewsSettingsAndFollowsNoLink)
{
    QTextBrowser view;
    // The font size and the margin of 7 differ from Qt's defaults (the margin's is 4), so finding
    // them on the new document proves that they were carried over.
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(17);
    view.document()->setDefaultFont(font);
    view.document()->setDocumentMargin(7);
    view.document()->setDefaultStyleSheet(QStringLiteral("p { color: red; }"));
    // Switched on first, so that the check below shows installOn switching it off.
    view.setOpenExternalLinks(true);
    // Only its address is compared later. The view may delete its old document on replacement, so
    // this pointer must not be followed after installOn.
    QTextDocument* previous = view.document();

    InertTextDocument* document = InertTextDocument::installOn(&view);
    ASSERT_EQ(view.document(), document);
    EXPECT_NE(document, previous);
    EXPECT_EQ(document->parent(), &view) << "the view owns it";
    EXPECT_EQ(document->defaultFont(), font);
    EXPECT_EQ(document->documentMargin(), 7);
    EXPECT_EQ(document->defaultStyleSheet(), QStringLiteral("p { color: red; }"));
    EXPECT_FALSE(view.openLinks());
    EXPECT_FALSE(view.openExternalLinks());

    // A copy of plain text measures as the view's own copy would.
    view.setPlainText(QStringLiteral("one line\nand another, somewhat longer line of text that wraps"));
    // Qt's own clone is the reference: wrapped at the same width of 120, both copies must come out
    // at the same size.
    const std::unique_ptr<QTextDocument> clone(document->clone());
    const std::unique_ptr<InertTextDocument> copy = InertTextDocument::copyOf(*document);
    clone->setTextWidth(120);
    copy->setTextWidth(120);
    EXPECT_EQ(copy->size(), clone->size());
    EXPECT_EQ(InertTextDocument::installOn(nullptr), nullptr);
}

TEST(InertTextDocument, ADetachedDocumentIsLaidOutOnlyOnceTheViewShowsIt)
{
    QTextBrowser view;
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(17);
    view.document()->setDefaultFont(font);
    view.document()->setDocumentMargin(7);
    QPointer<QTextDocument> ownDocument = view.document(); // the view's own, which it deletes itself

    // Takes the view's settings but stays outside the view, so it can be filled before anything is
    // shown.
    std::unique_ptr<InertTextDocument> detached = InertTextDocument::detachedFor(&view);
    EXPECT_EQ(detached->defaultFont(), font);
    EXPECT_EQ(detached->documentMargin(), 7);
    // Without undo, filling the document records no steps to take back.
    EXPECT_FALSE(detached->isUndoRedoEnabled());
    detached->setPlainText(QStringLiteral("notes"));
    // The layout is a child object that QTextDocument creates on demand. Looking for the child
    // leaves things as they are, whereas calling documentLayout() would create the layout.
    EXPECT_EQ(detached->findChild<QAbstractTextDocumentLayout*>(), nullptr) << "no layout while it is filled";

    // Ownership passes to the view, and detached is empty from here on.
    InertTextDocument* shown = InertTextDocument::show(&view, std::move(detached));
    ASSERT_EQ(view.document(), shown);
    EXPECT_EQ(shown->parent(), &view);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("notes"));
    // The old document has to be gone at once, without waiting for the event loop.
    EXPECT_TRUE(ownDocument.isNull());

    // One that an earlier showing gave the view goes when the next one comes.
    QPointer<QTextDocument> earlier = shown;
    // The new document is made while the earlier one is still in the view, so the settings are
    // read before that one is deleted.
    InertTextDocument::show(&view, InertTextDocument::detachedFor(&view));
    EXPECT_TRUE(earlier.isNull());
    // The search goes through all descendants, so a replaced document left behind anywhere below
    // the view would be counted.
    EXPECT_EQ(view.findChildren<QTextDocument*>().size(), 1);
    EXPECT_EQ(InertTextDocument::show(nullptr, InertTextDocument::detachedFor(&view)), nullptr);
}
