#pragma once

#include <QString>
#include <QtGlobal>

class QFont;
class QTextCharFormat;
class QTextDocument;

namespace platform {

// Bounds on the work of laying out a text document that holds text from outside (release notes, a product's
// description, a licence agreement), and the pass that keeps a document within them.
//
// Laying a document out costs more than its size suggests. Each block costs the document more the more
// blocks it holds, and a long block more than a short one. Wrapping a word costs time that grows with the
// square of its length. And the toolkit's layout stops making progress on a tall block that lies beyond
// 2^23 pixels, however narrow the view or large the font. So a document keeps at most maximumParagraphs
// blocks, at most maximumParagraphLength characters a block, an invisible break opportunity (U+200B)
// after every maximumWordLength characters of a run without a space, tab or line break, and a worst-case
// height within maximumTextHeight pixels: its height if every character took a line of its own.
//
// The worst case counts, for every block, its top and bottom margins and one line of its own; for every
// character one line in its font (a point is at most two pixels, an HTML size step at most 2.4 times the
// document's font, a line half again its font's size and a pixel), raised to the block's line height, and
// a picture's height on top; for every frame and table its margins, padding, borders and fixed height,
// and for every table cell the table's spacing and borders and the cell's padding, as though the cells
// were stacked. A picture whose format gives no height counts as square, like the placeholder picture of
// the inert documents, which is one pixel when no size is given. Sizes that are no number or below 0 count
// as 0; a size above maximumTextHeight counts as maximumTextHeight.
class TextLayoutBounds
{
public:
    static constexpr int maximumParagraphs = 10000;
    static constexpr int maximumParagraphLength = 65536;
    static constexpr int maximumWordLength = 256;
    static constexpr qint64 maximumTextHeight = 6 * 1024 * 1024;

    // What was left out beyond the bounds: blocks, and characters of text (block breaks not counted).
    struct Dropped
    {
        qint64 paragraphs = 0;
        qint64 characters = 0;

        bool any() const { return paragraphs > 0 || characters > 0; }
        // "N paragraphs and M characters beyond what the <view> lays out were left out", for a log line.
        QString leftOutBeyond(const QString& view) const;
    };

    // Keeps the document within the bounds, in one edit block, and answers what it dropped. Beyond the
    // last block that fits, the text is dropped; of a block longer than the bound, its end; where the
    // height is used up, the rest. A cut that falls inside a table drops the table's rows from the row it
    // falls in; one inside another frame drops the frame. The document then ends at most in one empty
    // block of its default format, which the bounds leave room for. Every other character keeps its
    // formats: lists, tables and styles within the bounds look as they did.
    // Call it before the document is shown: on a document without a layout (one no view shows) the edits
    // cost no layout at all, and one without undo keeps no copy of what it drops.
    static Dropped apply(QTextDocument& document);

    // Whether a word ends at the character (a space, a tab, a line break or a break opportunity): the
    // characters a long run without one gets break opportunities in.
    static bool endsWord(char16_t c)
    {
        return c == u' ' || c == u'\t' || c == 0x2028 || c == kBreakOpportunity;
    }
    static constexpr char16_t kBreakOpportunity = 0x200B;

    // The worst-case height of the document's content, as above.
    static qint64 worstCaseHeight(const QTextDocument* document);
    // The most height a line can take in a font of so many pixels: half again its size (the line spacing of
    // common fonts is 1.1 to 1.45 times their size), and a pixel of leading.
    static qint64 lineHeightForPixels(qreal pixels);
    // The same for a character of the format in a document whose default font is given.
    static qint64 lineHeightOf(const QTextCharFormat& format, const QFont& documentFont);
    // The height of a top and a bottom margin.
    static qint64 marginHeight(qreal top, qreal bottom);
};

} // namespace platform
