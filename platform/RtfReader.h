#pragma once

#include "platform/TextLayoutBounds.h"

#include <QByteArray>

class QTextCursor;
class QTextDocument;

namespace platform {

// Reads RTF into a QTextDocument: the styled text of a licence agreement or a similar document.
//
// What it reads:
//  - characters: the font table (family, generic family as a style hint, character set), \fN, \deffN,
//    \b \i \ul (and its dotted, dashed and wave forms) \strike \super \sub with their 0 forms, \ulnone,
//    \plain, \fsN (half-points), the colour table with \cfN and \cbN / \highlightN;
//  - paragraphs: \par (also \sect, \page, \row), \line, \tab (also \cell), \pard, \ql \qr \qc \qj, \liN
//    \riN \fiN \sbN \saN (twips);
//  - text: \'hh in the code page of the document (\ansicpgN, \ansi, \mac, \pc, \pca) or of the font's
//    character set, \uN with \ucN fallback skipping, \~ \- \_ \{ \} \\ and the named punctuation words
//    (\emdash, \bullet, \lquote, ...);
//  - groups with their state, ignorable destinations {\*\...} and the destinations that hold no text of
//    the body (\info, \pict, \stylesheet, \header, \footer, \footnote, \fldinst, \object, ...); a field
//    shows its \fldrslt text.
// Sizes follow the application's convention that a point of the document is a device-independent pixel:
// \fs24 is a 12-pixel font, 20 twips of indent a pixel. Text without \cfN or \cbN carries no foreground or
// background, and every colour is a plain character attribute, so the caller's palette applies and can
// be laid over the whole text.
//
// Input that does not begin with "{\rtf" (after an optional UTF-8 byte-order mark and white space) is
// read as plain text: UTF-8 where it is valid UTF-8, else Windows-1252, one paragraph per line.
//
// The bytes may come from the network. Anything the reader cannot read is skipped; no input crashes it or
// makes it hang. Time and memory grow linearly with the input: groups nest at most maximumGroupDepth
// deep (deeper braces are counted but keep the innermost state), a \ucN skips at most maximumUnicodeSkip
// characters, numbers saturate, a \binN skips at most the bytes that are there, and the text holds at
// most one character per input byte, plus the break opportunities below.
//
// So does the cost of laying the document out: an insertion keeps the document within the bounds of
// TextLayoutBounds (paragraphs, characters a paragraph, break opportunities in long words, the worst-case
// height, the earlier text at the cursor counted), and at most maximumStyleChanges changes of character
// style (later text keeps the last style). Text beyond a bound is dropped and counted in the answer.
// Characters that would act on the document's structure (frame markers, object replacement, paragraph
// separator, control characters other than tab) never reach it.
class RtfReader
{
public:
    static constexpr int maximumGroupDepth = 1000;
    static constexpr int maximumUnicodeSkip = 16;
    static constexpr int maximumParagraphs = TextLayoutBounds::maximumParagraphs;
    static constexpr int maximumParagraphLength = TextLayoutBounds::maximumParagraphLength;
    static constexpr int maximumWordLength = TextLayoutBounds::maximumWordLength;
    static constexpr int maximumStyleChanges = 100000;
    static constexpr qint64 maximumTextHeight = TextLayoutBounds::maximumTextHeight;
    static constexpr int defaultHalfPoints = 24;
    static constexpr int maximumHalfPoints = 3276;

    // What an insertion left out beyond its bounds: the paragraph breaks after the last paragraph that
    // fitted, and every character of text it did not insert.
    using Dropped = TextLayoutBounds::Dropped;

    // Inserts the text of the RTF at the cursor, in one edit block, and leaves the cursor after it. Each
    // paragraph of the RTF gets its own block format; the text that followed the cursor keeps the block
    // format of its paragraph. Text after the RTF's last paragraph break joins the paragraph at the cursor,
    // so a document that ends with \par (as written documents do) stays apart from earlier text.
    static Dropped insert(const QByteArray& rtf, QTextCursor& cursor);

    // Replaces the document's content with the text of the RTF.
    static Dropped read(const QByteArray& rtf, QTextDocument& document);
};

} // namespace platform
