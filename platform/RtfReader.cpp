/*
 * Turns RTF, or plain text when the RTF header is absent, into formatted text at a QTextCursor.
 * Parser walks the bytes once with a stack of group states, fills Tables with fonts, colours and
 * code pages, and hands text to Builder with its style. Builder decodes bytes, gathers runs of one
 * style and writes them into blocks, counting as dropped what exceeds RtfReader's limits. Both
 * share Tables by reference, and it is read when a run is written, so an entry must be stored
 * before its text is flushed. Builder::finish comes last, since text may be held until then.
 */
#include "platform/RtfReader.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

namespace {

// A control word is at most this long; a longer run of letters is read whole and ignored.
constexpr int kMaximumWordLength = 32;
// Font names are cut at this many bytes.
constexpr qsizetype kMaximumFontNameBytes = 256;
// Indents and paragraph spacing stay within 1000 pixels (20 twips each).
constexpr int kMaximumTwips = 20000;
constexpr int kDefaultCodePage = 1252;

// Where the content of the current group goes. Skip holds until its group closes: controlWord
// ignores the words in it, and groups opened inside copy it.
enum class Destination : quint8 { Text, FontTable, ColorTable, Skip };
enum class Underline : quint8 { None, Single, Dotted, Dashed, Wave };
enum class Vertical : quint8 { Normal, Super, Sub };
enum class Alignment : quint8 { Left, Right, Center, Justify };

// Font and colours are kept as the numbers that the RTF gives and become a real format only in
// Builder::charFormat.
struct CharStyle
{
    int font = -1; // -1: the document's default font
    int halfPoints = RtfReader::defaultHalfPoints;
    int foreground = 0; // indexes into the colour table; 0 and unknown indexes are the automatic colour
    int background = 0;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    Underline underline = Underline::None;
    Vertical vertical = Vertical::Normal;

    // Decides whether text joins the current run, so it has to cover every field: one left out
    // would let text of two styles merge into the first.
    bool operator==(const CharStyle&) const = default;
};

// Lengths are in twips as the RTF has them. The parser clamps them before they are stored, and
// only first may be negative, for a hanging indent.
struct ParagraphStyle
{
    Alignment alignment = Alignment::Left;
    int left = 0; // twips
    int right = 0;
    int first = 0;
    int before = 0;
    int after = 0;
};

// What a group carries and restores when it closes.
struct State
{
    Destination destination = Destination::Text;
    CharStyle chars;
    ParagraphStyle paragraph;
    int unicodeSkip = 1;
};

struct Font
{
    QString family;
    QFont::StyleHint hint = QFont::AnyStyle;
    int codePage = 0; // 0: the document's
};

struct Tables
{
    // Keyed by the N of \fN; a later entry with the same number replaces the earlier one.
    QHash<int, Font> fonts;
    QList<QColor> colors; // an invalid colour is the automatic one
    int defaultFont = 0;
    int codePage = kDefaultCodePage;

    // The font's own code page goes before the document's. With \deff0 and a font 0 of code page
    // 1251, text that names no font is read as 1251 even when the document says 1252.
    int codePageOf(const CharStyle& style) const
    {
        const auto it = fonts.constFind(style.font >= 0 ? style.font : defaultFont);
        return it != fonts.cend() && it->codePage != 0 ? it->codePage : codePage;
    }
};

// The code pages that text may be written in, by the number RTF gives them.
const char* codePageName(int codePage)
{
    switch (codePage) {
    case 437:
        return "IBM437";
    case 850:
        return "IBM850";
    case 852:
        return "IBM852";
    case 866:
        return "IBM866";
    case 874:
        return "windows-874";
    case 932:
        return "windows-932";
    case 936:
        return "windows-936";
    case 949:
        return "windows-949";
    case 950:
        return "windows-950";
    case 1250:
        return "windows-1250";
    case 1251:
        return "windows-1251";
    case 1252:
        return "windows-1252";
    case 1253:
        return "windows-1253";
    case 1254:
        return "windows-1254";
    case 1255:
        return "windows-1255";
    case 1256:
        return "windows-1256";
    case 1257:
        return "windows-1257";
    case 1258:
        return "windows-1258";
    case 10000:
        return "macintosh";
    case 65001:
        return "UTF-8";
    // The null answer doubles as a validity test: \ansicpg and \cpg with a number that is not
    // listed leave the code page as it was.
    default:
        return nullptr;
    }
}

// The code page of a font's \fcharsetN; 0 for the ANSI, default and symbol sets, which use the document's.
int codePageOfCharset(int charset)
{
    switch (charset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    // Unlisted numbers end here too, so an unknown charset behaves as if none had been given.
    default:
        return 0;
    }
}

// Decodes bytes by code page number and keeps one decoder per number, made at its first use. The
// decoders are stateless, so a character split between two calls is not put together again;
// callers must pass its bytes in one piece.
class Decoders
{
public:
    QString decode(QByteArrayView bytes, int codePage)
    {
        // Bytes below 0x80 are taken as ASCII in whatever code page, which spares most Western
        // text the decoder. Empty input also ends here, as an empty string.
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
            return QString::fromLatin1(bytes);
        QStringDecoder* decoder = decoderFor(codePage);
        // Which encodings exist beyond the built-in ones depends on the Qt build, so there are two
        // steps down: the default code page, then Latin-1, which needs no decoder object.
        if (!decoder->isValid())
            decoder = decoderFor(kDefaultCodePage);
        if (!decoder->isValid())
            return QString::fromLatin1(bytes);
        return decoder->decode(bytes);
    }

private:
    QStringDecoder* decoderFor(int codePage)
    {
        auto& slot = m_decoders[codePage];
        // An unlisted number gets a decoder for the default page under its own key. A decoder that
        // turns out invalid is kept as well, so a failed look-up is not repeated for each piece of
        // text.
        if (!slot) {
            const char* name = codePageName(codePage);
            slot = std::make_unique<QStringDecoder>(name ? name : codePageName(kDefaultCodePage),
                                                    QStringConverter::Flag::Stateless);
        }
        return slot.get();
    }

    std::map<int, std::unique_ptr<QStringDecoder>> m_decoders;
};

// A character as it may enter the document: 0 drops it. Control characters other than tab go, and the
// characters that QTextDocument reads as structure (frame markers, object replacement, paragraph
// separator) or that are no characters at all become harmless ones.
char16_t cleanCharacter(char16_t c)
{
    // Tested first, because tab lies below 0x20 and the next check would drop it.
    if (c == u'\t')
        return c;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return 0;
    // QTextCursor::insertText would start a block at a paragraph separator, one that endParagraph
    // had neither counted nor charged. A line separator keeps the break inside the block.
    if (c == 0x2029)
        return 0x2028;
    if (c == 0xFFFC || (c >= 0xFDD0 && c <= 0xFDEF) || c >= 0xFFFE)
        return 0xFFFD;
    return c;
}

// The pixel size must be computed as in charFormat, or the height charged is not that of the text
// shown: 25 half points count as 13 pixels in both.
qint64 lineHeightOf(const CharStyle& style)
{
    return TextLayoutBounds::lineHeightForPixels(std::max(1, (style.halfPoints + 1) / 2));
}

// Writes text, in runs of one style, and paragraphs into the document at a cursor.
class Builder
{
public:
    // The formats are copied before anything is written, because endParagraph changes the block at
    // the cursor. The height left is the limit less what the document already takes, so several
    // insertions into one document share one allowance. m_runStyle is declared before m_runHeight
    // and is therefore ready when its height is worked out.
    Builder(QTextCursor& cursor, const Tables& tables)
        : m_cursor(cursor), m_tables(tables), m_followingFormat(cursor.blockFormat()),
          m_followingCharFormat(cursor.blockCharFormat()),
          m_heightLeft(RtfReader::maximumTextHeight - TextLayoutBounds::worstCaseHeight(cursor.document())),
          m_runHeight(lineHeightOf(m_runStyle))
    {}

    // Bytes of text in a code page; consecutive bytes of one style are decoded together, so that the two
    // \'hh halves of a double-byte character make one character.
    void appendBytes(QByteArrayView bytes, const CharStyle& style, int codePage)
    {
        // Bytes already held belong to another style or code page and must be decoded with their
        // own before these join. With nothing held, the remembered style and page are stale and do
        // not matter.
        if (!m_pendingBytes.isEmpty() && (codePage != m_pendingCodePage || !(style == m_pendingStyle)))
            decodePending();
        m_pendingBytes.append(bytes);
        m_pendingStyle = style;
        m_pendingCodePage = codePage;
    }

    void appendText(QStringView text, const CharStyle& style)
    {
        // Bytes still held come earlier in the text, so they have to be decoded first or the order
        // would change.
        decodePending();
        appendDecoded(text, style);
    }

    void endParagraph(const CharStyle& style, const ParagraphStyle& paragraph)
    {
        // A paragraph's end costs a line of its own style plus the margins, so that a long row of
        // empty paragraphs uses up the height too.
        const qint64 height = lineHeightOf(style) +
                              TextLayoutBounds::marginHeight(paragraph.before / 20.0, paragraph.after / 20.0);
        if (m_full || height > m_heightLeft) {
            m_full = true;
            ++m_dropped.paragraphs;
            return;
        }
        // Charged before flushAll, so the text still waiting there has to fit into what the break
        // leaves.
        m_heightLeft -= height;
        ++m_paragraphs;
        // The waiting text belongs to the block that is about to end, so it must be in the
        // document before insertBlock moves the cursor on.
        flushAll();
        // RTF settles a paragraph's format only at its end, which is why the format goes onto the
        // finished block and not onto the new one.
        m_cursor.setBlockFormat(blockFormat(paragraph));
        // An empty block takes its line height from this format, so an empty paragraph gets the
        // font size that was charged for it.
        m_cursor.setBlockCharFormat(charFormat(style));
        // The new block takes the text that followed the cursor, with that text's own paragraph format.
        m_cursor.insertBlock(m_followingFormat, m_followingCharFormat);
        m_paragraphHasText = false;
        m_paragraphLength = 0;
        m_wordLength = 0;
        // Each block costs the document more the more blocks it holds: after the last paragraph that fits,
        // nothing more is inserted, and the earlier text keeps a block of its own.
        m_full = m_paragraphs >= RtfReader::maximumParagraphs;
    }

    void finish(const ParagraphStyle& paragraph)
    {
        // No paragraph end pushes the last text out, so bytes, half a surrogate pair or a run may
        // still be waiting.
        flushAll();
        // A last paragraph without its break takes its own format only when nothing of the earlier text
        // shares its block.
        if (m_paragraphHasText && m_cursor.atBlockEnd())
            m_cursor.setBlockFormat(blockFormat(paragraph));
    }

    const RtfReader::Dropped& dropped() const { return m_dropped; }

private:
    void decodePending()
    {
        if (m_pendingBytes.isEmpty())
            return;
        const QString text = m_decoders.decode(m_pendingBytes, m_pendingCodePage);
        // Resizing to nothing keeps the allocation for the next bytes, where clear would give it
        // up.
        m_pendingBytes.resize(0);
        appendDecoded(text, m_pendingStyle);
    }

    // m_full speaks for the whole insertion, the length only for the current paragraph:
    // endParagraph sets it back to 0.
    bool paragraphIsFull() const { return m_full || m_paragraphLength >= RtfReader::maximumParagraphLength; }

    void appendDecoded(QStringView text, const CharStyle& style)
    {
        if (text.isEmpty())
            return;
        if (paragraphIsFull()) {
            // Dropped text is counted in UTF-16 units, and the half of a pair held from an earlier
            // call is one of them.
            m_dropped.characters += text.size() + (m_highSurrogate ? 1 : 0);
            m_highSurrogate = 0;
            return;
        }
        // Like blocks, format runs cost the document more the more it holds: beyond the bound the text
        // keeps the style it has.
        if (!(style == m_runStyle) && m_styleChanges < RtfReader::maximumStyleChanges) {
            // The run so far must be written while m_runStyle still describes it. The line height
            // changes with the style, since put charges by it.
            flushRun();
            m_runStyle = style;
            m_runHeight = lineHeightOf(style);
            ++m_styleChanges;
        }
        for (const QChar qc : text) {
            const char16_t c = qc.unicode();
            // A half held from before is settled first. A low half completes it; before anything
            // else it becomes U+FFFD, and the current unit is then handled by itself: D83D
            // followed by the letter a gives U+FFFD and a.
            if (m_highSurrogate) {
                const char16_t high = std::exchange(m_highSurrogate, char16_t(0));
                if (QChar::isLowSurrogate(c)) {
                    put(high, c);
                    continue;
                }
                put(0xFFFD);
            }
            if (QChar::isHighSurrogate(c)) {
                m_highSurrogate = c;
            } else if (QChar::isLowSurrogate(c)) {
                put(0xFFFD);
            } else if (const char16_t clean = cleanCharacter(c)) {
                put(clean);
            }
        }
    }

    // One character, or the two halves of a surrogate pair, into the run: within the paragraph's length
    // and the height that is left, with a break opportunity before it when the word it continues is as
    // long as a word may be.
    void put(char16_t c, char16_t low = 0)
    {
        const int units = low ? 2 : 1;
        const bool breaksLine = TextLayoutBounds::endsWord(c);
        const bool needsBreak = !breaksLine && m_wordLength >= RtfReader::maximumWordLength;
        // The worst case is charged, each character on a line of its own: ten characters cost ten
        // times m_runHeight. A break opportunity counts as one more line.
        const qint64 height = m_runHeight * (needsBreak ? 2 : 1);
        // The break takes a unit of the paragraph as well, so it is part of the sum. Too long a
        // paragraph sets no flag, because the next one starts afresh.
        if (m_paragraphLength + units + (needsBreak ? 1 : 0) > RtfReader::maximumParagraphLength) {
            m_dropped.characters += units;
            return;
        }
        // Height is an allowance for the whole insertion, hence m_full here, unlike the check
        // above.
        if (height > m_heightLeft) {
            m_full = true;
            m_dropped.characters += units;
            return;
        }
        m_heightLeft -= height;
        if (needsBreak) {
            // The break goes in before the character, whose own count then makes the new word 1
            // long. A surrogate pair counts as one character of a word but as two units of the
            // paragraph.
            m_run += QChar(TextLayoutBounds::kBreakOpportunity);
            ++m_paragraphLength;
            m_wordLength = 0;
        }
        m_run += QChar(c);
        if (low)
            m_run += QChar(low);
        m_paragraphLength += units;
        m_wordLength = breaksLine ? 0 : m_wordLength + 1;
    }

    void flushAll()
    {
        // The order matters: decoding may leave half a pair behind, settling that half adds to the
        // run, and only then is the run complete.
        decodePending();
        if (m_highSurrogate) {
            m_highSurrogate = 0;
            // put does not look at m_full, so the check that appendDecoded makes is repeated here.
            if (paragraphIsFull())
                ++m_dropped.characters;
            else
                put(0xFFFD);
        }
        flushRun();
    }

    void flushRun()
    {
        if (m_run.isEmpty())
            return;
        // Font and colour numbers are resolved here, against the tables as they stand now.
        // insertText also moves the cursor behind the text, ready for the next run.
        m_cursor.insertText(m_run, charFormat(m_runStyle));
        m_run.resize(0);
        // Reached only with a run that is not empty, so finish can tell an open paragraph with
        // text from one without.
        m_paragraphHasText = true;
    }

    QTextCharFormat charFormat(const CharStyle& style) const
    {
        QTextCharFormat format;
        // A font number that is not in the table leaves family and hint unset, and the document's
        // default font applies.
        const auto font = m_tables.fonts.constFind(style.font >= 0 ? style.font : m_tables.defaultFont);
        if (font != m_tables.fonts.cend()) {
            if (!font->family.isEmpty())
                format.setFontFamilies(QStringList{font->family});
            if (font->hint != QFont::AnyStyle)
                format.setFontStyleHint(font->hint);
        }
        // Half points become whole pixels, rounded up and at least 1: 24 gives 12, 25 gives 13.
        // Pixels keep the size independent of the screen's resolution.
        format.setProperty(QTextFormat::FontPixelSize, std::max(1, (style.halfPoints + 1) / 2));
        format.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(style.italic);
        format.setFontStrikeOut(style.strike);
        switch (style.underline) {
        case Underline::None:
            format.setUnderlineStyle(QTextCharFormat::NoUnderline);
            break;
        case Underline::Single:
            format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
            break;
        case Underline::Dotted:
            format.setUnderlineStyle(QTextCharFormat::DotLine);
            break;
        case Underline::Dashed:
            format.setUnderlineStyle(QTextCharFormat::DashUnderline);
            break;
        case Underline::Wave:
            format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
            break;
        }
        if (style.vertical == Vertical::Super)
            format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        else if (style.vertical == Vertical::Sub)
            format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        // The automatic colour is left out of the format instead of being set to black, so the
        // text follows the palette it is shown with.
        if (const QColor color = colorAt(style.foreground); color.isValid())
            format.setForeground(color);
        if (const QColor color = colorAt(style.background); color.isValid())
            format.setBackground(color);
        return format;
    }

    // Index 0 is automatic whatever the table holds there. The table ;\red255\green0\blue0; stores
    // an invalid colour at 0 and red at 1, so \cf1 is red, while \cf0 and \cf2 are automatic.
    QColor colorAt(int index) const
    {
        return index > 0 && index < m_tables.colors.size() ? m_tables.colors.at(index) : QColor();
    }

    // Twenty twips make one pixel: a left indent of 720 becomes a margin of 36. Dividing by 20.0
    // keeps the fractions.
    static QTextBlockFormat blockFormat(const ParagraphStyle& paragraph)
    {
        QTextBlockFormat format;
        switch (paragraph.alignment) {
        case Alignment::Left:
            format.setAlignment(Qt::AlignLeft);
            break;
        case Alignment::Right:
            format.setAlignment(Qt::AlignRight);
            break;
        case Alignment::Center:
            format.setAlignment(Qt::AlignHCenter);
            break;
        case Alignment::Justify:
            format.setAlignment(Qt::AlignJustify);
            break;
        }
        format.setLeftMargin(paragraph.left / 20.0);
        format.setRightMargin(paragraph.right / 20.0);
        format.setTextIndent(paragraph.first / 20.0);
        format.setTopMargin(paragraph.before / 20.0);
        format.setBottomMargin(paragraph.after / 20.0);
        return format;
    }

    // The caller's own cursor; it is left behind the inserted text.
    QTextCursor& m_cursor;
    const Tables& m_tables;
    // The format of the paragraph into which the text is inserted, given to each new block because
    // the rest of that paragraph moves along into it.
    const QTextBlockFormat m_followingFormat;
    const QTextCharFormat m_followingCharFormat;
    Decoders m_decoders;
    // Bytes not yet decoded, all of one style and one code page; the two members below describe
    // them only while there are any.
    QByteArray m_pendingBytes;
    CharStyle m_pendingStyle;
    int m_pendingCodePage = kDefaultCodePage;
    // Cleaned text in m_runStyle that is not in the document yet, though its height and length are
    // already charged.
    QString m_run;
    CharStyle m_runStyle;
    char16_t m_highSurrogate = 0;
    bool m_paragraphHasText = false;
    bool m_full = false; // no more text fits: the paragraphs or the height are used up
    int m_paragraphs = 0;
    int m_paragraphLength = 0;
    int m_wordLength = 0; // characters since the last break opportunity
    // Counts over the whole insertion; endParagraph does not reset it.
    int m_styleChanges = 0;
    qint64 m_heightLeft;
    qint64 m_runHeight; // the height of a line of the run's style
    RtfReader::Dropped m_dropped;
};

// What a control word means to the parser. Several spellings may share one meaning, and Unknown,
// the default of WordInfo, falls through the switches without effect.
enum class Word : quint8 {
    Unknown,
    // the document
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCodePage,
    DefaultFont,
    UnicodeSkip,
    Unicode,
    Binary,
    // destinations
    FontTable,
    ColorTable,
    SkipDestination,
    // font table
    Font,
    FontNil,
    FontRoman,
    FontSwiss,
    FontModern,
    FontScript,
    FontDecor,
    FontTech,
    FontCharset,
    FontCodePage,
    // colour table
    Red,
    Green,
    Blue,
    // characters
    Plain,
    Bold,
    Italic,
    Strike,
    Underline,
    UnderlineDotted,
    UnderlineDashed,
    UnderlineWave,
    UnderlineNone,
    Super,
    Sub,
    NoSuperSub,
    FontSize,
    Foreground,
    Background,
    // paragraphs
    Pard,
    Par,
    Line,
    Tab,
    AlignLeft,
    AlignRight,
    AlignCenter,
    AlignJustify,
    LeftIndent,
    RightIndent,
    FirstIndent,
    SpaceBefore,
    SpaceAfter,
    // a word that stands for one character
    Character,
};

struct WordInfo
{
    Word word = Word::Unknown;
    // Set only with Word::Character; 0 for the other words.
    char16_t character = 0;
};

const std::unordered_map<std::string_view, WordInfo>& wordTable()
{
    // Built once, at the first look-up. The keys are views of string literals, which live as long
    // as the program, so no name is copied.
    static const std::unordered_map<std::string_view, WordInfo> table = [] {
        std::unordered_map<std::string_view, WordInfo> t;
        // Tables are flattened: a cell ends in a tab and a row in a paragraph end. Section and
        // page breaks are paragraph ends too.
        const std::pair<std::string_view, Word> words[] = {
            {"ansi", Word::Ansi},
            {"mac", Word::Mac},
            {"pc", Word::Pc},
            {"pca", Word::Pca},
            {"ansicpg", Word::AnsiCodePage},
            {"deff", Word::DefaultFont},
            {"uc", Word::UnicodeSkip},
            {"u", Word::Unicode},
            {"bin", Word::Binary},
            {"fonttbl", Word::FontTable},
            {"colortbl", Word::ColorTable},
            {"f", Word::Font},
            {"fnil", Word::FontNil},
            {"froman", Word::FontRoman},
            {"fswiss", Word::FontSwiss},
            {"fmodern", Word::FontModern},
            {"fscript", Word::FontScript},
            {"fdecor", Word::FontDecor},
            {"ftech", Word::FontTech},
            {"fcharset", Word::FontCharset},
            {"cpg", Word::FontCodePage},
            {"red", Word::Red},
            {"green", Word::Green},
            {"blue", Word::Blue},
            {"plain", Word::Plain},
            {"b", Word::Bold},
            {"i", Word::Italic},
            {"strike", Word::Strike},
            {"ul", Word::Underline},
            {"ulw", Word::Underline},
            {"uldb", Word::Underline},
            {"ulth", Word::Underline},
            {"uld", Word::UnderlineDotted},
            {"ulthd", Word::UnderlineDotted},
            {"uldash", Word::UnderlineDashed},
            {"ulthdash", Word::UnderlineDashed},
            {"ulwave", Word::UnderlineWave},
            {"ulhwave", Word::UnderlineWave},
            {"ulnone", Word::UnderlineNone},
            {"super", Word::Super},
            {"sub", Word::Sub},
            {"nosupersub", Word::NoSuperSub},
            {"fs", Word::FontSize},
            {"cf", Word::Foreground},
            {"cb", Word::Background},
            {"highlight", Word::Background},
            {"chcbpat", Word::Background},
            {"pard", Word::Pard},
            {"par", Word::Par},
            {"sect", Word::Par},
            {"page", Word::Par},
            {"row", Word::Par},
            {"nestrow", Word::Par},
            {"line", Word::Line},
            {"tab", Word::Tab},
            {"cell", Word::Tab},
            {"nestcell", Word::Tab},
            {"ql", Word::AlignLeft},
            {"qr", Word::AlignRight},
            {"qc", Word::AlignCenter},
            {"qj", Word::AlignJustify},
            {"li", Word::LeftIndent},
            {"ri", Word::RightIndent},
            {"fi", Word::FirstIndent},
            {"sb", Word::SpaceBefore},
            {"sa", Word::SpaceAfter},
        };
        // emplace keeps the first entry of a name, so a name repeated in a later list would not
        // take effect.
        for (const auto& [name, word] : words)
            t.emplace(name, WordInfo{word, 0});
        const std::pair<std::string_view, char16_t> characters[] = {
            {"bullet", 0x2022},  {"emdash", 0x2014},    {"endash", 0x2013},    {"lquote", 0x2018},
            {"rquote", 0x2019},  {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003},
            {"enspace", 0x2002}, {"qmspace", 0x2005},   {"zwj", 0x200D},       {"zwnj", 0x200C},
            {"zwbo", 0x200B},    {"ltrmark", 0x200E},   {"rtlmark", 0x200F},
        };
        for (const auto& [name, character] : characters)
            t.emplace(name, WordInfo{Word::Character, character});
        // Destinations whose content is no text of the body.
        const std::string_view skipped[] = {
            "info",
            "pict",
            "stylesheet",
            "header",
            "headerl",
            "headerr",
            "headerf",
            "footer",
            "footerl",
            "footerr",
            "footerf",
            "footnote",
            "fldinst",
            "object",
            "objdata",
            "objclass",
            "objname",
            "xe",
            "tc",
            "txe",
            "rxe",
            "bkmkstart",
            "bkmkend",
            "themedata",
            "colorschememapping",
            "datastore",
            "latentstyles",
            "listtable",
            "listoverridetable",
            "rsidtbl",
            "revtbl",
            "generator",
            "filetbl",
            "pgdsctbl",
            "private",
            "pn",
            "pntxta",
            "pntxtb",
            "nonshppict",
            "shppict",
            "shp",
            "shpinst",
            "sp",
            "sn",
            "sv",
            "template",
            "comment",
            "author",
            "title",
            "subject",
            "keywords",
            "doccomm",
            "operator",
            "company",
            "category",
            "manager",
            "hlinkbase",
            "creatim",
            "revtim",
            "printim",
            "buptim",
            "annotation",
            "atnid",
            "atnauthor",
            "atrfstart",
            "atrfend",
            "atndate",
            "atnref",
            "atnparent",
            "atntime",
            "atnicn",
            "do",
            "xmlnstbl",
            "falt",
            "panose",
            "ftnsep",
            "ftnsepc",
            "ftncn",
            "aftnsep",
            "aftnsepc",
            "aftncn",
            "fchars",
            "lchars",
            "docvar",
            "userprops",
            "passwordhash",
            "password",
            "blipuid",
            "mmathPr",
            "wgrffmtfilter",
        };
        // A destination that is neither listed nor marked with \* is read as text: fldinst is
        // skipped, but fldrslt is absent, so a field's result stays visible. falt and panose occur
        // within font entries, where skipping them keeps their content out of the font's name.
        for (const std::string_view name : skipped)
            t.emplace(name, WordInfo{Word::SkipDestination, 0});
        return t;
    }();
    return table;
}

WordInfo lookUp(std::string_view name)
{
    // Refused before hashing, so that a run of letters as long as the input costs no second pass.
    // The look-up is case-sensitive, as RTF's words are.
    if (name.size() > size_t(kMaximumWordLength))
        return {};
    const auto& table = wordTable();
    const auto it = table.find(name);
    return it != table.end() ? it->second : WordInfo{};
}

// Plain ASCII ranges, because isalpha depends on the locale and is undefined for the negative
// values that a char may have.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Ends the reading of a \'hh early when a digit is bad.
    return -1;
}

// lowest is 0 except for the first-line indent. With 0, a value of -400 becomes 0 and 50000
// becomes 20000, which is 1000 pixels.
int clampTwips(int value, int lowest)
{
    return std::clamp(value, lowest, kMaximumTwips);
}

// Reads the bytes from left to right without stepping back. Each open group within the depth limit
// has a State on the stack above a base state that is not popped, so state() always has something
// to refer to.
class Parser
{
public:
    Parser(QByteArrayView data, Tables& tables, Builder& builder)
        : m_data(data), m_tables(tables), m_builder(builder)
    {
        // Room for the base state and every group that openGroup admits, so the vector does not
        // reallocate while parsing.
        m_stack.reserve(size_t(RtfReader::maximumGroupDepth) + 1);
        m_stack.emplace_back();
    }

    void run()
    {
        const qsizetype size = m_data.size();
        while (m_pos < size) {
            const char c = m_data[m_pos];
            switch (c) {
            case '{':
                ++m_pos;
                openGroup();
                break;
            case '}':
                ++m_pos;
                closeGroup();
                break;
            case '\\':
                ++m_pos;
                controlSequence();
                break;
            // Line breaks in the source only wrap it; a paragraph ends at \par or one of its
            // equivalents.
            case '\r':
            case '\n':
                ++m_pos;
                break;
            default:
                // The byte is none of the special ones above, so plainText consumes at least this
                // one and the loop moves on.
                plainText();
                break;
            }
        }
        // By now the closing braces have restored the outer state. In {\rtf1 {\qc Hello}} the
        // state is left-aligned again at the end, while the format remembered with the last text
        // is still centred.
        m_builder.finish(m_lastTextParagraph);
    }

private:
    State& state() { return m_stack.back(); }

    void openGroup()
    {
        m_skipCount = 0;
        if (qsizetype(m_stack.size()) > RtfReader::maximumGroupDepth) {
            // Groups beyond the limit are only counted, so that their closing braces do not close
            // groups that are on the stack. Their content is read with the deepest state kept.
            ++m_overflow;
            return;
        }
        // The new group starts as a copy of the outer one; its changes vanish with the pop in
        // closeGroup.
        m_stack.push_back(m_stack.back());
    }

    void closeGroup()
    {
        m_skipCount = 0;
        if (m_overflow > 0) {
            --m_overflow;
            return;
        }
        if (m_stack.size() == 1)
            return; // a closing brace without its opening one
        // The last entry of a table may lack its semicolon, so it is stored here. finishFont
        // ignores an entry already stored; finishColor would append an empty one, hence the test
        // of given, and a group nested in the colour table does not end the entry.
        const Destination closing = m_stack.back().destination;
        const Destination outer = m_stack[m_stack.size() - 2].destination;
        if (closing == Destination::FontTable)
            finishFont();
        else if (closing == Destination::ColorTable && outer != Destination::ColorTable && m_color.given)
            finishColor();
        m_stack.pop_back();
    }

    // A run of ordinary bytes, up to the next brace, backslash or line break.
    void plainText()
    {
        const qsizetype size = m_data.size();
        qsizetype end = m_pos;
        while (end < size) {
            const char c = m_data[end];
            if (c == '{' || c == '}' || c == '\\' || c == '\r' || c == '\n')
                break;
            ++end;
        }
        const State& s = state();
        // The usual case hands the whole run over at once. Otherwise each byte has to be looked
        // at, because the skip may end in the middle of the run and the tables wait for
        // semicolons.
        if (s.destination == Destination::Text && m_skipCount == 0) {
            m_builder.appendBytes(m_data.sliced(m_pos, end - m_pos), s.chars, m_tables.codePageOf(s.chars));
            m_lastTextParagraph = s.paragraph;
        } else {
            for (qsizetype i = m_pos; i < end; ++i)
                textByte(m_data[i], false);
        }
        m_pos = end;
    }

    // One character of text: a byte as it stands, or one written as \'hh (escaped).
    void textByte(char c, bool escaped)
    {
        // Comes before the destination, since fallback characters have to be used up in the font
        // table as well as in the text.
        if (m_skipCount > 0) {
            --m_skipCount;
            return;
        }
        State& s = state();
        switch (s.destination) {
        case Destination::Text:
            // Passed on as a byte, not as a character: it may be half of a double-byte one, which
            // Builder puts together.
            m_builder.appendBytes(QByteArrayView(&c, 1), s.chars, m_tables.codePageOf(s.chars));
            m_lastTextParagraph = s.paragraph;
            break;
        case Destination::FontTable:
            // Only a bare semicolon ends the entry; one written as \'3b belongs to the name. Text
            // before the first \fN has no active entry and is ignored.
            if (c == ';' && !escaped)
                finishFont();
            else if (m_font.active && m_font.name.size() < kMaximumFontNameBytes)
                m_font.name += c;
            break;
        case Destination::ColorTable:
            if (c == ';' && !escaped)
                finishColor();
            break;
        case Destination::Skip:
            break;
        }
    }

    // For characters that are written as a control word or symbol and need no code page. Each uses
    // up one character of a fallback, and outside the body text it is dropped.
    void appendCharacter(char16_t c)
    {
        if (m_skipCount > 0) {
            --m_skipCount;
            return;
        }
        const State& s = state();
        if (s.destination != Destination::Text)
            return;
        m_builder.appendText(QStringView(&c, 1), s.chars);
        m_lastTextParagraph = s.paragraph;
    }

    void controlSequence()
    {
        const qsizetype size = m_data.size();
        if (m_pos >= size)
            return; // a backslash at the very end
        const char c = m_data[m_pos];
        if (!isLetter(c)) {
            ++m_pos;
            controlSymbol(c);
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < size && isLetter(m_data[m_pos]))
            ++m_pos;
        const std::string_view name(m_data.data() + start, size_t(m_pos - start));
        bool negative = false;
        // The minus belongs to the word only when a digit follows; in \tab-x it is text.
        if (m_pos + 1 < size && m_data[m_pos] == '-' && isDigit(m_data[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        bool hasParameter = false;
        qint64 value = 0;
        while (m_pos < size && isDigit(m_data[m_pos])) {
            hasParameter = true;
            // Capped at each digit, so the product stays far within 64 bits however many digits
            // follow, and the result fits an int with either sign. The remaining digits are still
            // consumed and do not turn into text.
            value = std::min<qint64>(value * 10 + (m_data[m_pos] - '0'), INT_MAX);
            ++m_pos;
        }
        // A single space ends the word and is not text; a second one is.
        if (m_pos < size && m_data[m_pos] == ' ')
            ++m_pos;
        controlWord(lookUp(name), hasParameter, int(negative ? -value : value));
    }

    void controlSymbol(char c)
    {
        switch (c) {
        case '\'': {
            int value = 0;
            int digits = 0;
            // Takes one or two digits. In \'4g the value is 4 and g remains as text; without a
            // digit the sequence has no effect.
            while (digits < 2 && m_pos < m_data.size() && hexValue(m_data[m_pos]) >= 0) {
                value = value * 16 + hexValue(m_data[m_pos]);
                ++m_pos;
                ++digits;
            }
            if (digits > 0)
                textByte(char(value), true);
            return;
        }
        // Marks a destination that a reader may ignore if it does not know it. Here the rest of
        // the group is skipped in any case, even when the word that follows is in the table.
        case '*':
            if (m_skipCount > 0)
                --m_skipCount;
            else
                state().destination = Destination::Skip;
            return;
        case '~':
            appendCharacter(0x00A0);
            return;
        case '-':
            appendCharacter(0x00AD);
            return;
        case '_':
            appendCharacter(0x2011);
            return;
        case '{':
        case '}':
        case '\\':
            appendCharacter(char16_t(c));
            return;
        // A backslash before a line break means the same as \par.
        case '\r':
        case '\n':
            controlWord(WordInfo{Word::Par, 0}, false, 0);
            return;
        default:
            // An unknown symbol has no effect but still counts as one character of a fallback.
            if (m_skipCount > 0)
                --m_skipCount;
            return;
        }
    }

    void controlWord(const WordInfo& info, bool hasParameter, int parameter)
    {
        // Handled before the skip count and the Skip destination, because the raw bytes may
        // contain braces and backslashes that would upset the groups if they were parsed.
        if (info.word == Word::Binary) {
            // Binary data is skipped in every destination, never read into memory.
            const qsizetype length =
                std::clamp<qsizetype>(hasParameter ? parameter : 0, 0, m_data.size() - m_pos);
            // The length is clamped to what is there: \bin5 with 3 bytes left skips 3, and a
            // negative length skips none.
            m_pos += length;
            if (m_skipCount > 0)
                --m_skipCount;
            return;
        }
        // Within a fallback a control word counts as one character, whatever its length, and is
        // not carried out.
        if (m_skipCount > 0) {
            --m_skipCount;
            return;
        }
        State& s = state();
        if (s.destination == Destination::Skip)
            return;
        // These words act alike in the text and in both tables, so they come before the split by
        // destination.
        switch (info.word) {
        case Word::SkipDestination:
            s.destination = Destination::Skip;
            return;
        case Word::FontTable:
            s.destination = Destination::FontTable;
            m_font = {};
            return;
        case Word::ColorTable:
            s.destination = Destination::ColorTable;
            m_color = {};
            return;
        case Word::UnicodeSkip:
            // Without a number the parameter is 0, so no fallback is expected.
            s.unicodeSkip = std::clamp(parameter, 0, RtfReader::maximumUnicodeSkip);
            return;
        case Word::Unicode:
            if (hasParameter) {
                if (s.destination == Destination::Text) {
                    // RTF writes the unit as a signed 16-bit number: -10179 stands for 55357,
                    // which is D83D. What is still out of range becomes U+FFFD; -70000 gives -4464
                    // and ends so.
                    const int unit = parameter < 0 ? parameter + 65536 : parameter;
                    const char16_t c = unit >= 0 && unit <= 0xFFFF ? char16_t(unit) : char16_t(0xFFFD);
                    m_builder.appendText(QStringView(&c, 1), s.chars);
                    m_lastTextParagraph = s.paragraph;
                }
                // Set in the tables too, or the fallback characters would end up in a font's name.
                m_skipCount = s.unicodeSkip;
            }
            return;
        default:
            break;
        }
        // The same word differs by place: \f1 starts an entry in the font table and selects that
        // font in the text.
        switch (s.destination) {
        case Destination::FontTable:
            fontTableWord(info.word, hasParameter, parameter);
            return;
        case Destination::ColorTable:
            colorTableWord(info.word, parameter);
            return;
        case Destination::Text:
            textWord(info, hasParameter, parameter);
            return;
        case Destination::Skip:
            return;
        }
    }

    void fontTableWord(Word word, bool hasParameter, int parameter)
    {
        switch (word) {
        case Word::Font:
            // A new \fN also ends the entry before it when no semicolon did.
            finishFont();
            m_font = {};
            m_font.active = true;
            m_font.number = hasParameter ? parameter : 0;
            return;
        case Word::FontNil:
        case Word::FontTech:
            m_font.hint = QFont::AnyStyle;
            return;
        case Word::FontRoman:
            m_font.hint = QFont::Serif;
            return;
        case Word::FontSwiss:
            m_font.hint = QFont::SansSerif;
            return;
        case Word::FontModern:
            m_font.hint = QFont::TypeWriter;
            return;
        case Word::FontScript:
            m_font.hint = QFont::Cursive;
            return;
        case Word::FontDecor:
            m_font.hint = QFont::Decorative;
            return;
        case Word::FontCharset:
            // Both this and \cpg set the code page, so the later one counts, though \cpg does so
            // only with a listed number.
            m_font.codePage = codePageOfCharset(parameter);
            return;
        case Word::FontCodePage:
            if (codePageName(parameter))
                m_font.codePage = parameter;
            return;
        default:
            return;
        }
    }

    void colorTableWord(Word word, int parameter)
    {
        const int component = std::clamp(parameter, 0, 255);
        switch (word) {
        case Word::Red:
            m_color.red = component;
            break;
        case Word::Green:
            m_color.green = component;
            break;
        case Word::Blue:
            m_color.blue = component;
            break;
        default:
            return;
        }
        // One component is enough to make a real colour, the others staying 0: \red255 alone is
        // pure red. Other words return above and leave the entry automatic.
        m_color.given = true;
    }

    void textWord(const WordInfo& info, bool hasParameter, int parameter)
    {
        State& s = state();
        CharStyle& chars = s.chars;
        ParagraphStyle& paragraph = s.paragraph;
        // A switch without a number turns on: \b and \b1 start bold, \b0 ends it.
        const bool on = !hasParameter || parameter != 0;
        switch (info.word) {
        case Word::Ansi:
            // Bytes take their code page along when they are handed to Builder, so a change
            // affects only the text after it.
            m_tables.codePage = 1252;
            return;
        case Word::Mac:
            m_tables.codePage = 10000;
            return;
        case Word::Pc:
            m_tables.codePage = 437;
            return;
        case Word::Pca:
            m_tables.codePage = 850;
            return;
        case Word::AnsiCodePage:
            if (codePageName(parameter))
                m_tables.codePage = parameter;
            return;
        case Word::DefaultFont:
            m_tables.defaultFont = parameter;
            return;
        case Word::Font:
            // A bare \f means font 0, which differs from -1, the default font.
            chars.font = hasParameter ? parameter : 0;
            return;
        case Word::Plain:
            // Also returns to the default font, and with it to that font's code page.
            chars = CharStyle{};
            return;
        case Word::Bold:
            chars.bold = on;
            return;
        case Word::Italic:
            chars.italic = on;
            return;
        case Word::Strike:
            chars.strike = on;
            return;
        case Word::Underline:
            chars.underline = on ? Underline::Single : Underline::None;
            return;
        case Word::UnderlineDotted:
            chars.underline = on ? Underline::Dotted : Underline::None;
            return;
        case Word::UnderlineDashed:
            chars.underline = on ? Underline::Dashed : Underline::None;
            return;
        case Word::UnderlineWave:
            chars.underline = on ? Underline::Wave : Underline::None;
            return;
        case Word::UnderlineNone:
            chars.underline = Underline::None;
            return;
        case Word::Super:
            chars.vertical = Vertical::Super;
            return;
        case Word::Sub:
            chars.vertical = Vertical::Sub;
            return;
        case Word::NoSuperSub:
            chars.vertical = Vertical::Normal;
            return;
        case Word::FontSize:
            // A missing, zero or negative size gives the default, a huge one the maximum.
            chars.halfPoints = hasParameter && parameter > 0
                                   ? std::min(parameter, RtfReader::maximumHalfPoints)
                                   : RtfReader::defaultHalfPoints;
            return;
        case Word::Foreground:
            chars.foreground = std::max(parameter, 0);
            return;
        case Word::Background:
            chars.background = std::max(parameter, 0);
            return;
        case Word::Pard:
            // Resets the paragraph alone; bold, font and colours go on. Without \pard the format
            // carries over to the next paragraph.
            paragraph = ParagraphStyle{};
            return;
        case Word::Par:
            m_builder.endParagraph(chars, paragraph);
            m_lastTextParagraph = paragraph;
            return;
        case Word::Line:
            // A line separator breaks the line within the block, so the paragraph's margins are
            // not applied again.
            appendCharacter(0x2028);
            return;
        case Word::Tab:
            appendCharacter(u'\t');
            return;
        case Word::Character:
            appendCharacter(info.character);
            return;
        case Word::AlignLeft:
            paragraph.alignment = Alignment::Left;
            return;
        case Word::AlignRight:
            paragraph.alignment = Alignment::Right;
            return;
        case Word::AlignCenter:
            paragraph.alignment = Alignment::Center;
            return;
        case Word::AlignJustify:
            paragraph.alignment = Alignment::Justify;
            return;
        case Word::LeftIndent:
            paragraph.left = clampTwips(parameter, 0);
            return;
        case Word::RightIndent:
            paragraph.right = clampTwips(parameter, 0);
            return;
        case Word::FirstIndent:
            paragraph.first = clampTwips(parameter, -kMaximumTwips);
            return;
        case Word::SpaceBefore:
            paragraph.before = clampTwips(parameter, 0);
            return;
        case Word::SpaceAfter:
            paragraph.after = clampTwips(parameter, 0);
            return;
        default:
            return;
        }
    }

    void finishFont()
    {
        // Called at a semicolon, at the next \fN and when a group closes; active makes sure that
        // an entry is stored once.
        if (!m_font.active)
            return;
        Font font;
        font.hint = m_font.hint;
        font.codePage = m_font.codePage;
        // Decoded only now, because the words that set the entry's code page may come after the
        // first bytes of its name.
        const QString name =
            m_decoders.decode(m_font.name, font.codePage ? font.codePage : m_tables.codePage);
        for (const QChar c : name) {
            if (c.unicode() >= 0x20)
                font.family += c;
        }
        font.family = font.family.trimmed();
        m_tables.fonts.insert(m_font.number, font);
        m_font.active = false;
    }

    void finishColor()
    {
        // Appended even when nothing was given, since an entry's position in the table is its
        // number.
        m_tables.colors.append(m_color.given ? QColor(m_color.red, m_color.green, m_color.blue) : QColor());
        m_color = {};
    }

    // The font entry being read, from its \fN until finishFont stores it.
    struct PendingFont
    {
        bool active = false;
        int number = 0;
        QByteArray name;
        QFont::StyleHint hint = QFont::AnyStyle;
        int codePage = 0;
    };

    struct PendingColor
    {
        bool given = false;
        int red = 0;
        int green = 0;
        int blue = 0;
    };

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    Tables& m_tables;
    Builder& m_builder;
    Decoders m_decoders;
    std::vector<State> m_stack;
    // Open groups beyond the depth limit, which have no State of their own.
    int m_overflow = 0;
    int m_skipCount = 0; // characters still to skip after a \uN
    PendingFont m_font;
    PendingColor m_color;
    // The paragraph format in force at the last text or paragraph end, kept for finish.
    ParagraphStyle m_lastTextParagraph;
};

// Where the RTF starts, or -1 when the bytes are no RTF.
qsizetype rtfStart(QByteArrayView data)
{
    // A UTF-8 byte order mark and blank space may precede the header; the position returned is
    // past them, so Parser starts at the brace.
    qsizetype pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < data.size() &&
           (data[pos] == ' ' || data[pos] == '\t' || data[pos] == '\r' || data[pos] == '\n'))
        ++pos;
    return data.sliced(pos).startsWith("{\\rtf") ? pos : -1;
}

void readPlainText(QByteArrayView data, Builder& builder)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    // UTF-8 is tried first because its rules are strict: an accented letter in code page 1252,
    // such as E9 before a space, is an error in it, and the whole text is then read again as 1252.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(data);
    if (utf8.hasError())
        text = Decoders().decode(data, kDefaultCodePage);
    const CharStyle style;
    const ParagraphStyle paragraph;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        builder.appendText(QStringView(text).sliced(lineStart, i - lineStart), style);
        builder.endParagraph(style, paragraph);
        // A carriage return with its line feed is one break: in a, CR, LF, b the break is found at
        // 1, the line feed at 2 is passed over, and the next line starts at 3.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        lineStart = i + 1;
    }
    // What follows the last break; it may be empty, which appendText ignores.
    builder.appendText(QStringView(text).sliced(lineStart), style);
    builder.finish(paragraph);
}

} // namespace

RtfReader::Dropped RtfReader::insert(const QByteArray& rtf, QTextCursor& cursor)
{
    // Makes the whole insertion one undo step and holds back layout updates until the end.
    cursor.beginEditBlock();
    // Has to come before Builder is made, which measures the document and copies the format at the
    // cursor.
    cursor.removeSelectedText();
    Tables tables;
    Builder builder(cursor, tables);
    const qsizetype start = rtfStart(rtf);
    if (start >= 0)
        Parser(QByteArrayView(rtf).sliced(start), tables, builder).run();
    else
        readPlainText(rtf, builder);
    cursor.endEditBlock();
    return builder.dropped();
}

// Replaces the document's content. After clear the whole allowance of height and text is there for
// this input.
RtfReader::Dropped RtfReader::read(const QByteArray& rtf, QTextDocument& document)
{
    document.clear();
    QTextCursor cursor(&document);
    return insert(rtf, cursor);
}

} // namespace platform
