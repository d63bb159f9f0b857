/*
 * Checks the pass that cuts a QTextDocument down to bounds on paragraphs, paragraph length and
 * height, and splits overlong words. Most documents come from one builder with a fixed font.
 * Because the pass edits a document in place, a test that checks the accounting takes the block
 * and character counts first, then runs the pass, then compares what is left plus what was
 * reported dropped with those counts. Fixed inputs pin down where a cut or a break lands, and
 * random markup checks the bounds and the sums alone.
 */
#include "platform/TextLayoutBounds.h"
#include "tests/common/DocumentShape.h"

#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

#include <memory>
#include <random>

using platform::TextLayoutBounds;

namespace {

// Zero width space, the character the pass puts into long words. The sums below have to discount
// it, since it was not in the text that was counted before.
constexpr char16_t kBreak = 0x200B;

// A document in a font of a common size for an interface (the test program has no interface, whose font a
// document would take), without undo.
std::unique_ptr<QTextDocument> documentOf(const QString& text, bool html)
{
    // The font is set in pixels, so the heights measured from it do not depend on the resolution
    // of a screen.
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    QFont font;
    font.setPixelSize(13);
    document->setDefaultFont(font);
    if (html)
        document->setHtml(text);
    else
        document->setPlainText(text);
    return document;
}

// The characters of the document's text, block breaks not counted.
qint64 textCharacters(const QTextDocument& document)
{
    // A block's length includes its closing separator, so an empty paragraph adds 0. Line breaks
    // within a paragraph and pictures are one character each and do count.
    qint64 characters = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        characters += block.length() - 1;
    return characters;
}

// Counts each zero width space, whoever put it there. The sums in expectBoundedAndCounted
// therefore need inputs that contain none of their own.
qint64 breakOpportunities(const QTextDocument& document)
{
    return document.toRawText().count(QChar(kBreak));
}

using fwtest::longestBlock;

// Keeps line separators as they are, which the expected text of the line break case relies on;
// toPlainText() would turn them into newlines.
QString text(const QTextDocument& document)
{
    return fwtest::paragraphTexts(document);
}

// What must hold after the pass, whatever the document was: the bounds, and an answer that adds up.
void expectBoundedAndCounted(const QTextDocument& document, qint64 blocksBefore, qint64 charactersBefore,
                             const TextLayoutBounds::Dropped& dropped)
{
    // One paragraph above the maximum is tolerated here, for documents of any structure. The plain
    // text case further down demands the exact maximum.
    EXPECT_LE(document.blockCount(), TextLayoutBounds::maximumParagraphs + 1);
    EXPECT_LE(longestBlock(document), TextLayoutBounds::maximumParagraphLength);
    EXPECT_LE(TextLayoutBounds::worstCaseHeight(&document), TextLayoutBounds::maximumTextHeight);
    // Nothing may vanish unreported: 200,000 newlines make 200,001 blocks, so if the maximum
    // stays, 200,001 less that maximum must be reported.
    EXPECT_EQ(document.blockCount() + dropped.paragraphs, blocksBefore);
    // Inserted breaks are taken off before adding up. A word of 3n + 10 letters, n being the
    // longest allowed, ends as 3n + 13 characters with 3 breaks and none dropped, which gives 3n +
    // 10 again.
    EXPECT_EQ(textCharacters(document) - breakOpportunities(document) + dropped.characters, charactersBefore);
}

} // namespace

// Each input breaks at least one bound. The cases cover the different sources of height: font
// size, margins, line height, pictures, cell padding and fixed table heights.
TEST(TextLayoutBounds, BeyondTheBoundsTheTextIsDroppedAndCounted)
{
    const qint64 height = TextLayoutBounds::maximumTextHeight;
    enum class Kept { Paragraphs, LongestParagraph, Height };
    // A <br> is a character inside its paragraph and starts no new one, so the cases built from it
    // pile up lines without piling up paragraphs.
    const struct
    {
        const char* name;
        QString text;
        bool html;
        Kept limit; // what the pass keeps as much of as fits
    } cases[] = {
        {"200,000 lines", QStringLiteral("line\n").repeated(200000), false, Kept::Paragraphs},
        {"one word of 1,000,000 characters", QString(1000000, u'x'), false, Kept::LongestParagraph},
        {"200,000 line breaks in a large font",
         QStringLiteral("<p style=\"font-size:200px\">") + QStringLiteral("<br>").repeated(200000), true,
         Kept::Height},
        {"paragraphs with tall margins",
         QStringLiteral("<p style=\"margin-top:100000px\">x</p>").repeated(100), true, Kept::Height},
        {"lines of a tall line height",
         QStringLiteral("<p style=\"line-height:100000px\">") + QStringLiteral("x<br>").repeated(100), true,
         Kept::Height},
        {"pictures of a tall size",
         QStringLiteral("<p>") + QStringLiteral("<img height=1000000>").repeated(20), true, Kept::Height},
        {"pictures of a wide size",
         QStringLiteral("<p>") + QStringLiteral("<img width=1000000> ").repeated(20), true, Kept::Height},
        {"lines of the largest size step",
         (QStringLiteral("<p><font size=7>") + QStringLiteral("x<br>").repeated(1000)).repeated(100), true,
         Kept::Height},
        {"table cells with tall padding",
         QStringLiteral("<table cellpadding=100000>") + QStringLiteral("<tr><td>x</td></tr>").repeated(100) +
             QStringLiteral("</table>"),
         true, Kept::Height},
        {"tables of a tall fixed height",
         QStringLiteral("<table height=1000000><tr><td>x</td></tr></table>").repeated(10), true,
         Kept::Height},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QTextDocument> document = documentOf(c.text, c.html);
        // Both counts must be read before apply(), which changes this same document.
        const qint64 blocks = document->blockCount();
        const qint64 characters = textCharacters(*document);
        const TextLayoutBounds::Dropped dropped = TextLayoutBounds::apply(*document);
        EXPECT_TRUE(dropped.any());
        expectBoundedAndCounted(*document, blocks, characters, dropped);
        // The shared check sets upper limits, which a pass that dropped nearly everything would
        // also meet. The switch adds the other side: the text must be kept right up to the limit
        // that applies.
        switch (c.limit) {
        case Kept::Paragraphs:
            EXPECT_EQ(document->blockCount(), TextLayoutBounds::maximumParagraphs);
            break;
        // The text is a single paragraph, so the cut has to fall inside it and leave exactly the
        // maximum length.
        case Kept::LongestParagraph:
            EXPECT_EQ(longestBlock(*document), TextLayoutBounds::maximumParagraphLength);
            break;
        // The line or paragraph that no longer fitted needed more than the room left, so that room
        // is less than a tenth of the maximum.
        case Kept::Height:
            // Each of these texts takes at most a tenth of the height a line or a paragraph at a time.
            EXPECT_GT(TextLayoutBounds::worstCaseHeight(document.get()), height - height / 10);
            break;
        }
    }
}

// The inputs sit exactly on the limits, which shows that each limit is itself still allowed.
TEST(TextLayoutBounds, WithinTheBoundsTheDocumentStaysAsItWas)
{
    // Exactly the longest word allowed: one letter more would call for a break and change the HTML
    // compared below.
    const QString word(TextLayoutBounds::maximumWordLength, u'w');
    // The trailing newline opens a last empty paragraph, so maximum - 1 lines give the maximum
    // number of paragraphs. The long paragraph repeats a phrase of 21 characters and fills the
    // remainder with dots: for a maximum of 100, that is 4 × 21 = 84 plus 16 dots. Its spaces keep
    // the words short, so no break is due.
    const struct
    {
        const char* name;
        QString text;
        bool html;
    } cases[] = {
        {"release notes",
         QStringLiteral("<h1>Glow 2.0</h1><p>Now <b>faster</b>, <i>brighter</i> and <a "
                        "href=\"https://x.test/\">documented</a> <img "
                        "src=\"glow.png\" width=40 height=20>.</p>"
                        "<ul><li>one<ul><li>nested</li></ul></li><li style=\"line-height:150%\">two</li></ul>"
                        "<ol><li>first</li><li>second</li></ol>"
                        "<table border=1 cellpadding=4><tr><th>Host</th><th>Version</th></tr>"
                        "<tr><td>Motion</td><td rowspan=2>5.6</td></tr><tr><td>FCP X</td></tr></table>"
                        "<p style=\"margin-top:20px\">") +
             word + QStringLiteral("</p>"),
         true},
        {"as many lines as may be",
         QStringLiteral("line\n").repeated(TextLayoutBounds::maximumParagraphs - 1), false},
        {"a paragraph as long as may be",
         QStringLiteral("words of a paragraph ").repeated(TextLayoutBounds::maximumParagraphLength / 21) +
             QString(TextLayoutBounds::maximumParagraphLength % 21, u'.'),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QTextDocument> document = documentOf(c.text, c.html);
        const QString before = document->toHtml();
        const TextLayoutBounds::Dropped dropped = TextLayoutBounds::apply(*document);
        EXPECT_FALSE(dropped.any());
        // Needed besides dropped.any(), because an inserted break or a changed format is not
        // reported as dropped.
        EXPECT_EQ(document->toHtml(), before);
    }
}

TEST(TextLayoutBounds, LongWordsGetBreakOpportunitiesAndNothingElseChanges)
{
    const QString zwsp{QChar(kBreak)};
    const int n = TextLayoutBounds::maximumWordLength;
    // One character in two UTF-16 units. The expected break comes after n emoji, that is 2n units,
    // so word length is counted in whole characters and no pair is split.
    const QString emoji = QStringLiteral("\U0001F600");
    // A picture is stored in the text as this one character, so a row of pictures without spaces
    // is a word like any other.
    const QString picture{QChar(QChar::ObjectReplacementCharacter)};
    // A break comes after n characters only if the word goes on. With n - 6 letters x and 10
    // letters y, it falls after the sixth y and leaves 4, so the count runs on across a change of
    // style. A line break starts the count afresh, so two words of n letters around it get none.
    const struct
    {
        const char* name;
        QString html;
        QString expected;
    } cases[] = {
        {"a longer word", QString(3 * n + 10, u'x'),
         (QString(n, u'x') + zwsp).repeated(3) + QString(10, u'x')},
        {"a word across two styles", QString(n - 6, u'x') + QStringLiteral("<b>") + QString(10, u'y'),
         QString(n - 6, u'x') + QString(6, u'y') + zwsp + QString(4, u'y')},
        {"a line break ends the word", QString(n, u'x') + QStringLiteral("<br>") + QString(n, u'y'),
         QString(n, u'x') + QChar(QChar::LineSeparator) + QString(n, u'y')},
        {"surrogate pairs stay whole", emoji.repeated(n + 1), emoji.repeated(n) + zwsp + emoji},
        {"a word of pictures", QStringLiteral("<img src=a.png>").repeated(n + 1),
         picture.repeated(n) + zwsp + picture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QTextDocument> document = documentOf(QStringLiteral("<p>") + c.html, true);
        const TextLayoutBounds::Dropped dropped = TextLayoutBounds::apply(*document);
        EXPECT_EQ(text(*document), c.expected);
        EXPECT_FALSE(dropped.any());
        // A break is plain text in the style around it, never a picture of its own.
        for (auto it = document->begin().begin(); !it.atEnd(); ++it) {
            // Looking at the first block is enough, as each case is a single paragraph.
            if (it.fragment().text().contains(zwsp)) {
                EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
            }
        }
    }
}

// Covers three places for a cut: between the rows of a table, inside a cell that spans rows, and
// at a frame that is no table.
TEST(TextLayoutBounds, ACutInATableKeepsItsRowsBeforeTheCutAndOneInAFrameDropsTheFrame)
{
    const int rows = 40;
    const std::unique_ptr<QTextDocument> document =
        documentOf(QStringLiteral("<p>before</p><table cellpadding=150000>") +
                       QStringLiteral("<tr><td>r</td><td>s</td></tr>").repeated(rows) +
                       QStringLiteral("</table><p>after</p>"),
                   true);
    const qint64 blocks = document->blockCount();
    const qint64 characters = textCharacters(*document);
    const TextLayoutBounds::Dropped dropped = TextLayoutBounds::apply(*document);
    expectBoundedAndCounted(*document, blocks, characters, dropped);
    ASSERT_EQ(document->rootFrame()->childFrames().size(), 1);
    auto* table = qobject_cast<QTextTable*>(document->rootFrame()->childFrames().first());
    ASSERT_NE(table, nullptr);
    // The padding makes the rows so tall that several fit but not all 40. The cut must therefore
    // land inside the table and leave whole rows, with both columns intact.
    EXPECT_GT(table->rows(), 1);
    EXPECT_LT(table->rows(), rows);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_TRUE(document->toPlainText().startsWith(u"before"));
    // Everything behind the cut goes, even a short paragraph that would have fitted by itself.
    EXPECT_FALSE(document->toPlainText().contains(u"after"));

    // A cell that begins in the row of the cut goes with it, also when it spans the rows after it.
    const std::unique_ptr<QTextDocument> spanning =
        documentOf(QStringLiteral("<table><tr><td>kept</td><td>kept</td></tr><tr><td rowspan=3>") +
                       QStringLiteral("<p style=\"margin-top:200000px\">x</p>").repeated(40) +
                       QStringLiteral("</td><td>y</td></tr><tr><td>z</td></tr><tr><td>z</td></tr></table>"),
                   true);
    const qint64 spanningBlocks = spanning->blockCount();
    const qint64 spanningCharacters = textCharacters(*spanning);
    const TextLayoutBounds::Dropped spanningDropped = TextLayoutBounds::apply(*spanning);
    expectBoundedAndCounted(*spanning, spanningBlocks, spanningCharacters, spanningDropped);
    ASSERT_EQ(spanning->rootFrame()->childFrames().size(), 1);
    auto* spanningTable = qobject_cast<QTextTable*>(spanning->rootFrame()->childFrames().first());
    ASSERT_NE(spanningTable, nullptr);
    // The cut falls among the 40 tall paragraphs of the spanning cell. That cell begins in the
    // second row, so the second to fourth rows go and the first alone stays.
    EXPECT_EQ(spanningTable->rows(), 1);
    // Trimming removes the newlines that come from the empty paragraphs around the table.
    EXPECT_EQ(spanning->toPlainText().trimmed(), QStringLiteral("kept\nkept"));

    // A frame that is no table goes whole, with what follows it.
    QTextDocument framed;
    QTextCursor cursor(&framed);
    cursor.insertText(QStringLiteral("before"));
    QTextFrameFormat tall;
    tall.setTopMargin(1e9);
    // insertFrame() leaves the cursor inside the new frame, so the next text lands there.
    cursor.insertFrame(tall);
    cursor.insertText(QStringLiteral("inside"));
    // Moves out of the frame to the end of the document; otherwise the last text would become part
    // of the frame.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("after"));
    const qint64 framedBlocks = framed.blockCount();
    const qint64 framedCharacters = textCharacters(framed);
    const TextLayoutBounds::Dropped framedDropped = TextLayoutBounds::apply(framed);
    expectBoundedAndCounted(framed, framedBlocks, framedCharacters, framedDropped);
    EXPECT_TRUE(framed.rootFrame()->childFrames().isEmpty());
    EXPECT_EQ(text(framed), QStringLiteral("before"));
    // "inside" has 6 characters and "after" 5. The block breaks lost with them are counted as
    // paragraphs, not here.
    EXPECT_EQ(framedDropped.characters, 11);
}

// No particular result is expected, as tags are drawn without regard to nesting and the parser
// decides what they become. What must hold is the bounds and the sums.
TEST(TextLayoutBounds, RandomMarkupStaysWithinTheBoundsAndAddsUp)
{
    // Mixtures of the markup that takes height, nests frames or makes long words, with fixed seeds. Each
    // holds enough of them to be cut somewhere: in a table, in a cell of a nested one, between paragraphs.
    const char* tokens[] = {"<table cellpadding=300000>",
                            "<table border=2>",
                            "<table height=400000>",
                            "</table>",
                            "<tr>",
                            "</tr>",
                            "<td>",
                            "<td rowspan=3>",
                            "<td colspan=2>",
                            "</td>",
                            "<p style=\"margin-top:200000px\">",
                            "<p>",
                            "</p>",
                            "<br>",
                            "<img height=300000>",
                            "<img width=40>",
                            "<font size=7>",
                            "</font>",
                            "<ul><li>",
                            "</li></ul>",
                            "<span style=\"font-size:90000px\">",
                            "</span>",
                            "x",
                            "word ",
                            "\xF0\x9F\x98\x80"};
    // The seed is part of the trace, so a failure names the markup that caused it and can be
    // repeated.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        // The standard fixes the sequence of this generator, and taking a remainder instead of
        // using a library distribution keeps the markup the same with every standard library.
        std::mt19937 random(seed);
        QByteArray markup;
        // The size is tested before a token is added, so the last run can overshoot: 39,999 bytes
        // plus 599 letters make 40,598. A run of 0 letters adds nothing and the loop draws again.
        while (markup.size() < 40000) {
            const char* token = tokens[random() % std::size(tokens)];
            // Runs of letters, so that words grow past the bound.
            markup += QByteArray(token).repeated(token[0] == 'x' ? int(random() % 600) : 1);
        }
        const std::unique_ptr<QTextDocument> document = documentOf(QString::fromUtf8(markup), true);
        // Counted in the parsed document, not in the markup, since the parser adds and merges
        // blocks of its own.
        const qint64 blocks = document->blockCount();
        const qint64 characters = textCharacters(*document);
        const TextLayoutBounds::Dropped dropped = TextLayoutBounds::apply(*document);
        expectBoundedAndCounted(*document, blocks, characters, dropped);
    }
}
