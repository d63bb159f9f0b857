/*
 * Feeds RTF and plain text to RtfReader and compares the resulting QTextDocument with expected
 * strings. Helpers flatten a document into lines of text, one per styled run or one per paragraph,
 * so an expectation is a plain string list and a failure prints as a readable difference. The
 * first tests fix exact results for well-formed input, and the middle ones do the same for
 * malformed input. The later ones build oversized input from the reader's public limits and check
 * that what was kept and what was reported as dropped add up to what went in. Random input has no
 * expected text and is held to the general properties in expectSound.
 */
#include "platform/RtfReader.h"
#include "tests/common/DocumentShape.h"

#include <QBrush>
#include <QFont>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>

#include <gtest/gtest.h>

#include <random>

using platform::RtfReader;

namespace {

// A brush that was never set has the style NoBrush but still carries a colour, black. Without the
// check each uncoloured run would list fg#000000, and text set to black on purpose could not be
// told from it.
QString colorName(const QBrush& brush)
{
    return brush.style() == Qt::NoBrush ? QString() : brush.color().name();
}

// One line per run: its text in brackets, then what styles it.
QStringList runs(const QTextDocument& document)
{
    QStringList out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A fragment is a stretch of characters with one common format, and neighbours with equal
        // formats merge. The lines therefore count visible style changes, not RTF groups or
        // control words: \fs0 c\fs-4 d comes out as the single run [cd].
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            QStringList parts{QStringLiteral("[") + fragment.text() + QStringLiteral("]")};
            if (f.fontWeight() >= QFont::Bold)
                parts << QStringLiteral("b");
            if (f.fontItalic())
                parts << QStringLiteral("i");
            // The number is the enum value of the underline style, so 1 is a single line and 3 a
            // dotted one.
            if (f.underlineStyle() != QTextCharFormat::NoUnderline)
                parts << QStringLiteral("u%1").arg(int(f.underlineStyle()));
            if (f.fontStrikeOut())
                parts << QStringLiteral("s");
            // The size is read as a raw property, so a run without a pixel size shows as 0px
            // instead of losing its entry.
            parts << QString::number(f.property(QTextFormat::FontPixelSize).toInt()) + QStringLiteral("px");
            const QStringList families = f.fontFamilies().toStringList();
            if (!families.isEmpty())
                parts << families.join(QLatin1Char(','));
            if (const QString fg = colorName(f.foreground()); !fg.isEmpty())
                parts << QStringLiteral("fg") + fg;
            if (const QString bg = colorName(f.background()); !bg.isEmpty())
                parts << QStringLiteral("bg") + bg;
            out << parts.join(QLatin1Char(' '));
        }
    }
    return out;
}

QString alignmentName(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignHCenter)
        return QStringLiteral("center");
    if (alignment & Qt::AlignRight)
        return QStringLiteral("right");
    if (alignment & Qt::AlignJustify)
        return QStringLiteral("justify");
    // Left is what remains when none of the three flags is set, so expectations spell it out for
    // paragraphs that set no alignment.
    return QStringLiteral("left");
}

// One line per paragraph: its text, alignment and the margins that are not 0.
QStringList paragraphs(const QTextDocument& document)
{
    QStringList out;
    // Empty blocks get a line too. A text that ends in \par therefore ends in "[] left", the block
    // which that last break opened.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat f = block.blockFormat();
        QString line =
            QStringLiteral("[") + block.text() + QStringLiteral("] ") + alignmentName(f.alignment());
        const std::pair<const char*, qreal> margins[] = {{"li", f.leftMargin()},
                                                         {"ri", f.rightMargin()},
                                                         {"fi", f.textIndent()},
                                                         {"sb", f.topMargin()},
                                                         {"sa", f.bottomMargin()}};
        for (const auto& [name, value] : margins) {
            // Negative values are kept, as in fi=-18 for a hanging first line.
            if (value != 0)
                line += QStringLiteral(" %1=%2").arg(QLatin1String(name), QString::number(value));
        }
        out << line;
    }
    return out;
}

QString text(const QTextDocument& document)
{
    return fwtest::paragraphTexts(document);
}

// Starts from an empty document and ignores the counts of dropped text that RtfReader::read
// returns. Tests that need those, or the formats, call the reader themselves.
QString read(const QByteArray& rtf)
{
    QTextDocument document;
    RtfReader::read(rtf, document);
    return text(document);
}

// What must hold for any input: no frames or objects in the document, no character that the document
// reads as structure, and no more characters than the input has bytes (and the break opportunities in
// long words).
void expectSound(const QByteArray& input, const QTextDocument& document)
{
    EXPECT_TRUE(document.rootFrame()->childFrames().isEmpty());
    // characterCount() includes the separator of the last block, hence the 1: an empty input gives
    // 1 <= 0 + 0 + 1. The quotient allows one break opportunity for each maximumWordLength
    // characters, and each of those characters takes at least one byte of input.
    EXPECT_LE(document.characterCount(), input.size() + input.size() / RtfReader::maximumWordLength + 1);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (const QChar c : block.text()) {
            const char16_t u = c.unicode();
            // U+2028 is not in the list because \line puts it into the text. A failed ASSERT
            // leaves only this function, so the caller goes on with its next input; it also
            // requires the return type to be void.
            ASSERT_FALSE(u == 0xFFFC || u == 0x2029 || (u >= 0xFDD0 && u <= 0xFDEF) ||
                         (u < 0x20 && u != u'\t'))
                << "character " << int(u);
        }
    }
}

TEST(RtfReaderTest, LicenceDocumentReadsToItsTextAndAttributes)
{
    const QByteArray rtf = R"({\rtf1\ansi\ansicpg1252\deff0
{\fonttbl{\f0\fswiss\fcharset0 Helvetica;}{\f1\froman\fcharset0 Times New Roman;}}
{\colortbl;\red255\green0\blue0;\red0\green0\blue255;}
{\stylesheet{\s0 Normal Style;}}
{\info{\title Licence Title}{\author Someone}}
{\*\generator Writer 1.0;}
{\header Page header\par}
\pard\qc\fs32\b END USER LICENCE AGREEMENT\b0\par
\pard\qj\li720\ri360\fi-360\sb120\sa240\f1\fs24 1.\tab Caf\'e9 \u8212? the {\i Software} is {\ul licensed},
 not {\strike sold}. See {\field{\*\fldinst{HYPERLINK "https://example.test/terms"}}{\fldrslt terms}}.\par
{\pict\wmetafile8\picw100\pich100 0123456789abcdef\bin4 }}{\}
\pard\fs21\cf1 Warning: {\cb2 highlighted} {\cf2 blue}\cf0  auto {\cf9 unknown}\line end\par
})";
    QTextDocument document;
    RtfReader::read(rtf, document);

    // Margins are given in twentieths of a point and come out with one unit per point: \li720 is
    // 36, \fi-360 is -18 and \sb120 is 6. The third paragraph is left-aligned without margins
    // because \pard resets what the second one set.
    EXPECT_EQ(
        paragraphs(document),
        (QStringList{
            QStringLiteral("[END USER LICENCE AGREEMENT] center"),
            QStringLiteral("[1.\tCaf\u00e9 \u2014 the Software is licensed, not sold. See terms.] justify "
                           "li=36 ri=18 fi=-18 sb=6 sa=12"),
            QStringLiteral("[Warning: highlighted blue auto unknown\u2028end] left"),
            QStringLiteral("[] left"),
        }));
    // Sizes are in half points, so \fs32 is 16px and \fs21, which is 10.5, becomes 11px. \pard
    // leaves character attributes alone, which is why the third paragraph is still in Times New
    // Roman. Colour 0 is the empty first entry of the table and colour 9 is not in it; both give
    // no colour, so "auto unknown" and the line break form one run. The result of the field takes
    // the style around it and merges with ". See ".
    EXPECT_EQ(runs(document), (QStringList{
                                  QStringLiteral("[END USER LICENCE AGREEMENT] b 16px Helvetica"),
                                  QStringLiteral("[1.\tCaf\u00e9 \u2014 the ] 12px Times New Roman"),
                                  QStringLiteral("[Software] i 12px Times New Roman"),
                                  QStringLiteral("[ is ] 12px Times New Roman"),
                                  QStringLiteral("[licensed] u1 12px Times New Roman"),
                                  QStringLiteral("[, not ] 12px Times New Roman"),
                                  QStringLiteral("[sold] s 12px Times New Roman"),
                                  QStringLiteral("[. See terms.] 12px Times New Roman"),
                                  QStringLiteral("[Warning: ] 11px Times New Roman fg#ff0000"),
                                  QStringLiteral("[highlighted] 11px Times New Roman fg#ff0000 bg#0000ff"),
                                  QStringLiteral("[ ] 11px Times New Roman fg#ff0000"),
                                  QStringLiteral("[blue] 11px Times New Roman fg#0000ff"),
                                  QStringLiteral("[ auto unknown\u2028end] 11px Times New Roman"),
                              }));
    // The generic family of each font goes along as a style hint.
    const QTextCharFormat title = document.begin().begin().fragment().charFormat();
    // runs() does not print the style hint, so it is checked here on the first run, whose font is
    // declared \fswiss.
    EXPECT_EQ(title.fontStyleHint(), QFont::SansSerif);
}

TEST(RtfReaderTest, EscapesAndCodePages)
{
    const struct
    {
        const char* body;
        QString expected;
    } cases[] = {
        {R"(\'e9\'80\'93)", QStringLiteral("\u00e9\u20ac\u201c")},
        {R"(\u8212?x)", QStringLiteral("\u2014x")},
        {R"(\uc2\u8212??x\uc0\u8212 y)", QStringLiteral("\u2014x\u2014y")},
        {R"(\u8212\'97x)", QStringLiteral("\u2014x")},              // a \'hh is one fallback character
        {R"(\uc3\u8212 {x}y)", QStringLiteral("\u2014xy")},         // a brace ends the fallback
        {R"({\uc2 a}\u8212?x)", QStringLiteral("a\u2014x")},        // \ucN is restored with its group
        {R"(\u-3913?)", QStringLiteral("\uf0b7")},                  // negative: above 32767
        {R"(\u-10179?\u-8704?)", QStringLiteral("\U0001F600")},     // a surrogate pair
        {R"(\u-10179?x\u-8704?)", QStringLiteral("\ufffdx\ufffd")}, // lone surrogates
        {R"(a\~b\-c\_d\{\}\\)", QStringLiteral("a\u00a0b\u00adc\u2011d{}\\")},
        {R"(\emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote)",
         QStringLiteral("\u2014\u2013\u2022\u2018\u2019\u201c\u201d")},
        {R"(\ansicpg1251\'c4\'e0)", QStringLiteral("\u0414\u0430")},
        {R"(\mac\'8e)", QStringLiteral("\u00e9")},
        {R"(\ansicpg99999\'e9)", QStringLiteral("\u00e9")}, // an unknown code page keeps Windows-1252
        {R"({\fonttbl{\f1\fcharset128 Mincho;}}\f1\'82\'a0\f0\'e9)", QStringLiteral("\u3042\u00e9")},
        // Characters that would make structure in the document, and control characters.
        {R"(a\u64976?\u65532?\u65535?b)", QStringLiteral("a\ufffd\ufffd\ufffdb")},
        {R"(a\u8233?b\'00\'07\'0d\'0a\'09c)", QStringLiteral("a\u2028b\tc")},
        {"line\r\nbreaks\rare\nignored\\\npar", QStringLiteral("linebreaksareignored\npar")},
    };
    for (const auto& c : cases) {
        // The bodies carry no header of their own. The space after \rtf1 ends that control word
        // and is not text, so it is missing from the expectations.
        const QByteArray rtf = QByteArray("{\\rtf1 ") + c.body + "}";
        EXPECT_EQ(read(rtf), c.expected) << c.body;
    }
}

TEST(RtfReaderTest, InsertingBeforeEarlierTextKeepsEveryParagraphFormat)
{
    const struct
    {
        const char* name;
        // Inserted in this order, each at the start of the document, so the last one ends up on
        // top.
        std::vector<QByteArray> showings;
        QStringList expected;
    } cases[] = {
        {"two showings, the newer first",
         {R"({\rtf1\qc First\par\qr Second\par})", R"({\rtf1\qc Newer\par})"},
         {QStringLiteral("[Newer] center"), QStringLiteral("[First] center"),
          QStringLiteral("[Second] right"), QStringLiteral("[Earlier] justify")}},
        {"no break at the end: joins the earlier paragraph, whose format stays",
         {R"({\rtf1\qc Tail})"},
         {QStringLiteral("[TailEarlier] justify")}},
    };
    for (const auto& c : cases) {
        QTextDocument document;
        QTextCursor cursor(&document);
        QTextBlockFormat justified;
        justified.setAlignment(Qt::AlignJustify);
        // Set while the document consists of one empty block, so that this format belongs to the
        // paragraph that will hold "Earlier".
        cursor.setBlockFormat(justified);
        cursor.insertText(QStringLiteral("Earlier"));
        for (const QByteArray& rtf : c.showings) {
            // A new cursor stands at position 0. In the first case First and Second go in front of
            // Earlier, then Newer in front of First. The \par at the end of each showing keeps it
            // apart from the older text; "Tail" has none, so it flows into the justified paragraph
            // and its own \qc has no effect.
            QTextCursor start(&document);
            RtfReader::insert(rtf, start);
        }
        EXPECT_EQ(paragraphs(document), c.expected) << c.name;
    }
}

TEST(RtfReaderTest, FontSizesAndToggles)
{
    QTextDocument document;
    RtfReader::read(
        R"({\rtf1\fs20 a\fs21 b\fs0 c\fs-4 d\fs999999 e\plain\b f\b0\i g\i0\ul h\ulnone i\uld j\ul0 k})",
        document);
    EXPECT_EQ(runs(document), (QStringList{
                                  QStringLiteral("[a] 10px"),
                                  QStringLiteral("[b] 11px"),
                                  QStringLiteral("[cd] 12px"),
                                  QStringLiteral("[e] 1638px"),
                                  QStringLiteral("[f] b 12px"),
                                  QStringLiteral("[g] i 12px"),
                                  QStringLiteral("[h] u1 12px"),
                                  QStringLiteral("[i] 12px"),
                                  QStringLiteral("[j] u3 12px"),
                                  QStringLiteral("[k] 12px"),
                              }));
}

TEST(RtfReaderTest, PlainTextKeepsItsLines)
{
    // Input that does not begin with an RTF header, leading white space aside, is taken as plain
    // text and its braces stay. The byte order mark vanishes, and CR LF, CR and LF each make one
    // break. A single byte that is not valid UTF-8 switches the decoding to Windows-1252, where E9
    // is é. The empty row may expect a null string because QString compares null and empty as
    // equal.
    const struct
    {
        QByteArray input;
        QString expected;
    } cases[] = {
        {QByteArray("\xEF\xBB\xBFLine one\r\nLine two\rthree\n\xC3\x84"),
         QStringLiteral("Line one\nLine two\nthree\n\u00c4")},
        {QByteArray("Caf\xE9 {not rtf}"), QStringLiteral("Caf\u00e9 {not rtf}")}, // not UTF-8: Windows-1252
        {QByteArray("\n  {\\rtf1 \\b x}"), QStringLiteral("x")},                  // white space before RTF
        {QByteArray(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.input), c.expected) << c.input.toStdString();
}

TEST(RtfReaderTest, MalformedInputGivesTextWithoutACrash)
{
    // Here x sits inside 5000 bold groups, and y follows after all of them have closed but still
    // inside the outer group.
    const QByteArray deepGroups = QByteArray("{\\rtf1 ") + QByteArray("{\\b ").repeated(5000) + "x" +
                                  QByteArray("}").repeated(5000) + "y}";
    const QByteArray unclosed = QByteArray("{\\rtf1 ") + QByteArray("{").repeated(200000) + "x";
    const struct
    {
        const char* name;
        QByteArray input;
        QString expected;
    } cases[] = {
        {"extra closing braces", R"({\rtf1 a}} b})", QStringLiteral("a b")},
        {"missing closing braces", R"({\rtf1 {\b a)", QStringLiteral("a")},
        {"truncated control word", R"({\rtf1 a\pa)", QStringLiteral("a")},
        {"truncated hex escape", R"({\rtf1 a\')", QStringLiteral("a")},
        {"hex escape of one digit", R"({\rtf1 a\'4)", QStringLiteral("a")},
        {"hex escape without digits", R"({\rtf1 a\'zz)", QStringLiteral("azz")},
        {"lone backslash at the end", "{\\rtf1 a\\", QStringLiteral("a")},
        {"huge numbers", R"({\rtf1\li-99999999999999999999 a\u99999999999999?b\cf99999999999 c})",
         QStringLiteral("a\ufffdbc")},
        {"huge binary length", R"({\rtf1 a\bin99999999999999 }{\b xyz})", QStringLiteral("a")},
        {"huge fallback count", R"({\rtf1\uc999999\u8212 abcdefghijklmnopqrstuvwxyz})",
         QStringLiteral("\u2014qrstuvwxyz")},
        {"over-long control word", QByteArray("{\\rtf1 a\\") + QByteArray(100, 'b') + " c}",
         QStringLiteral("ac")},
        {"ignorable destination left open", R"({\rtf1 a{\*\unknown b)", QStringLiteral("a")},
        {"font table never closed", R"({\rtf1{\fonttbl\f0 Arial; text)", QString()},
        {"deep nesting", deepGroups, QStringLiteral("xy")},
        {"unclosed nesting", unclosed, QStringLiteral("x")},
    };
    for (const auto& c : cases) {
        QTextDocument document;
        RtfReader::read(c.input, document);
        EXPECT_EQ(text(document), c.expected) << c.name;
        // The exact text is compared first; this adds the rules that hold for whatever input, such
        // as no frames and no control characters.
        expectSound(c.input, document);
    }
    // The state beyond the depth bound is the innermost one, and the braces still pair up: the text after
    // them is not bold.
    QTextDocument document;
    RtfReader::read(deepGroups, document);
    EXPECT_EQ(runs(document), (QStringList{QStringLiteral("[x] b 12px"), QStringLiteral("[y] 12px")}));
}

// The characters of the document's text that came from the input: the break opportunities it was given
// are no part of it.
qint64 keptCharacters(const QTextDocument& document)
{
    qint64 kept = 0;
    // block.text() leaves out the paragraph separator, so paragraph breaks do not count here and
    // are checked through blockCount() instead. Sizes are in UTF-16 units.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        kept += block.text().size() - block.text().count(QChar(0x200B));
    return kept;
}

using fwtest::longestBlock;

TEST(RtfReaderTest, BeyondTheBoundsOfTheLayoutTheTextIsDroppedAndCounted)
{
    const int paragraphs = RtfReader::maximumParagraphs;
    const int length = RtfReader::maximumParagraphLength;
    // A document starts with one block, so the number of blocks is the number of accepted breaks
    // plus one: 800000 breaks give maximumParagraphs + 1 blocks and the rest is dropped. The third
    // row needs an even maximumParagraphLength, because its length / 2 repeats of two characters
    // must fill the paragraph exactly before y goes one over. In the last row the spaces only end
    // the control words, so 944000 repeats of two letters make one word of 1888000 characters.
    const struct
    {
        const char* name;
        QByteArray input;
        qint64 characters; // of the input's text
        int blocks;
        int longest;
        qint64 droppedParagraphs;
    } cases[] = {
        {"one paragraph too many", QByteArray("p\\par ").repeated(paragraphs + 1), paragraphs + 1,
         paragraphs + 1, 1, 1},
        {"800,000 paragraph breaks", QByteArray("\\par ").repeated(800000), 0, paragraphs + 1, 0,
         800000 - paragraphs},
        {"a paragraph one character too long", QByteArray("x ").repeated(length / 2) + "y\\par", length + 1,
         2, length, 0},
        // 8.5 MB, and no space: one word
        {"style changes in one word", QByteArray("\\b x\\b0 y").repeated(944000), 1888000, 1, length, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        const RtfReader::Dropped dropped = RtfReader::read(QByteArray("{\\rtf1 ") + c.input + "}", document);
        EXPECT_EQ(document.blockCount(), c.blocks);
        EXPECT_EQ(longestBlock(document), c.longest);
        EXPECT_EQ(dropped.paragraphs, c.droppedParagraphs);
        // Nothing may disappear unreported: the kept and the dropped characters must add up to
        // those in the input, wherever the cut falls.
        EXPECT_EQ(keptCharacters(document) + dropped.characters, c.characters);
        // In the second row only paragraphs are dropped and in the third only characters, so
        // either count alone has to make any() true.
        EXPECT_TRUE(dropped.any());
    }

    // Past the bound of style changes, the text goes on in the last style.
    const int perParagraph = 1000;
    // Each paragraph switches bold on and off 1000 times, which is 2000 changes. The division
    // rounds down, so one paragraph more takes the total beyond the limit whatever its value.
    const int paragraphCount = RtfReader::maximumStyleChanges / (2 * perParagraph) + 1;
    QTextDocument styled;
    const RtfReader::Dropped none = RtfReader::read(
        QByteArray("{\\rtf1 ") +
            (QByteArray("\\b x\\b0  y ").repeated(perParagraph) + "\\par ").repeated(paragraphCount) + "}",
        styled);
    // Running out of style changes costs formatting but no text, so nothing is reported as
    // dropped.
    EXPECT_FALSE(none.any());
    EXPECT_EQ(text(styled),
              (QStringLiteral("x y ").repeated(perParagraph) + QLatin1Char('\n')).repeated(paragraphCount));
    const auto fragmentsOf = [](const QTextBlock& block) {
        int n = 0;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            ++n;
        return n;
    };
    int fragments = 0;
    for (QTextBlock block = styled.begin(); block.isValid(); block = block.next())
        fragments += fragmentsOf(block);
    // Each style change can start one more fragment, the text before the first change is another,
    // and each block starts a fragment of its own even where the style goes on.
    EXPECT_LE(fragments, RtfReader::maximumStyleChanges + 1 + styled.blockCount());
    // The last block is the empty one behind the final \par, so the paragraph of interest is the
    // one before it. It is a single run only if the limit is used up before it starts: the earlier
    // paragraphs hold exactly maximumStyleChanges changes when that limit is a multiple of 2000.
    EXPECT_EQ(fragmentsOf(styled.lastBlock().previous()), 1) << "one style for the last paragraph";
}

TEST(RtfReaderTest, LongWordsGetBreakOpportunitiesAndNothingElseChanges)
{
    const QString zwsp(QChar(0x200B));
    const int n = RtfReader::maximumWordLength;
    const QString emoji = QStringLiteral("\U0001F600");
    // A break goes in only when another character follows a full word: n characters get none,
    // while 3n + 10 get three. The count runs on across a style change, so n - 6 bold letters and
    // 6 plain ones fill the word and the break comes before the last 4. A space or \line starts it
    // again. An emoji counts once although it takes two UTF-16 units, so the break comes after n
    // emoji and never inside a pair.
    const struct
    {
        const char* name;
        QByteArray body;
        QString expected;
    } cases[] = {
        {"a word as long as a word may be", QByteArray(n, 'x') + " " + QByteArray(n, 'y'),
         QString(n, u'x') + QLatin1Char(' ') + QString(n, u'y')},
        {"a longer word", QByteArray(3 * n + 10, 'x'),
         (QString(n, u'x') + zwsp).repeated(3) + QString(10, u'x')},
        {"a word across runs of two styles", "\\b " + QByteArray(n - 6, 'x') + "\\b0 " + QByteArray(10, 'y'),
         QString(n - 6, u'x') + QString(6, u'y') + zwsp + QString(4, u'y')},
        {"a line break ends the word", QByteArray(n, 'x') + "\\line " + QByteArray(n, 'y'),
         QString(n, u'x') + QChar(0x2028) + QString(n, u'y')},
        {"surrogate pairs stay whole", "\\uc0 " + QByteArray("\\u-10179\\u-8704 ").repeated(n + 1),
         emoji.repeated(n) + zwsp + emoji},
    };
    for (const auto& c : cases) {
        QTextDocument document;
        const RtfReader::Dropped dropped = RtfReader::read(QByteArray("{\\rtf1 ") + c.body + "}", document);
        EXPECT_EQ(text(document), c.expected) << c.name;
        // Added break opportunities are no loss of text, so they must not show up in the counts.
        EXPECT_FALSE(dropped.any()) << c.name;
    }
}

TEST(RtfReaderTest, TheTextStaysWithinItsHeightEarlierTextIncluded)
{
    // Lines of the largest font: far more than the height takes.
    const int lines = 5000;
    // The size is beyond the largest one and gets cut to it. The checks below ask only that some
    // lines fit and some do not, so they need no knowledge of the exact height.
    const QByteArray tall = "{\\rtf1\\fs99999 " + QByteArray("x\\par ").repeated(lines) + "}";
    QTextDocument document;
    QTextCursor cursor(&document);
    const RtfReader::Dropped first = RtfReader::insert(tall, cursor);
    const qint64 kept = keptCharacters(document);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, lines);
    EXPECT_EQ(kept + first.characters, lines);
    // The block the document starts with comes from no \par, hence the 1 taken off. Accepted and
    // dropped breaks together give all 5000.
    EXPECT_EQ(document.blockCount() - 1 + first.paragraphs, lines);

    // The same once more before it: what the document holds already used the height up.
    QTextCursor start(&document);
    // Because no height is left, the whole second text is dropped, both its characters and its
    // breaks, and the earlier text stays as it was.
    const RtfReader::Dropped second = RtfReader::insert(tall, start);
    EXPECT_EQ(second.paragraphs, lines);
    EXPECT_EQ(second.characters, lines);
    EXPECT_EQ(keptCharacters(document), kept);

    // Text in a normal size is not limited by the height until far beyond what a licence holds.
    QTextDocument normal;
    const RtfReader::Dropped none = RtfReader::read(
        "{\\rtf1 " + QByteArray("Some words of a licence.\\par ").repeated(2000) + "}", normal);
    EXPECT_FALSE(none.any());
}

TEST(RtfReaderTest, BinaryJunkStaysSound)
{
    // Random bytes, and random mixtures of RTF's own tokens, with fixed seeds.
    const char* tokens[] = {"{",   "}",     "\\",    "\\'",       "\\u",        "\\uc",   "\\bin",
                            "\\*", "\\par", "\\f",   "\\fonttbl", "\\colortbl", "\\red",  ";",
                            "-",   "9",     "65535", "e9",        "\\b",        "\\pict", "\\line",
                            " ",   "x",     "\xC3",  "\x82"};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        QByteArray input("{\\rtf1 ");
        while (input.size() < 20000) {
            if (seed % 2)
                input += char(random() & 0xFF);
            else
                input += tokens[random() % std::size(tokens)];
        }
        QTextDocument document;
        RtfReader::read(input, document);
        expectSound(input, document);
    }
}

} // namespace
