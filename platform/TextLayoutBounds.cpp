#include "platform/TextLayoutBounds.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace platform {

namespace {

using Bounds = TextLayoutBounds;

constexpr char16_t kBreakOpportunity = Bounds::kBreakOpportunity;
// The character before a frame's first position that opens it; a frame without one stands for a picture.
constexpr char16_t kBeginningOfFrame = 0xFDD0;
// The largest factor by which an HTML size step ("<font size=7>", "xx-large", a heading) scales the
// document's font.
constexpr qreal kLargestSizeStep = 2.4;

// A size in pixels within 0 and the largest height that counts; what is no number counts as 0.
qreal boundedPixels(qreal pixels)
{
    return pixels > 0 ? std::min<qreal>(pixels, Bounds::maximumTextHeight) : 0;
}

qint64 ceilPixels(qreal pixels)
{
    return qint64(std::ceil(pixels));
}

qreal pixelsOf(const QFont& font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 2.0;
}

// A line of a font's height, raised to the line height that the block asks for. Every rule can only make a
// line taller here: the worst case does not count on a line height below the font's.
qint64 lineHeightIn(const QTextBlockFormat& block, qint64 fontLine)
{
    const qreal value = boundedPixels(block.lineHeight());
    qint64 height = fontLine;
    switch (block.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        height = std::max(fontLine, ceilPixels(boundedPixels(fontLine * value / 100.0)));
        break;
    case QTextBlockFormat::FixedHeight:
    case QTextBlockFormat::MinimumHeight:
        height = std::max(fontLine, ceilPixels(value));
        break;
    case QTextBlockFormat::LineDistanceHeight:
        height = fontLine + ceilPixels(value);
        break;
    default:
        break;
    }
    // One line taller than everything that counts is dropped whatever its height, so this is no loss.
    return std::min(height, Bounds::maximumTextHeight + 1);
}

qint64 pictureHeight(const QTextImageFormat& picture)
{
    if (picture.hasProperty(QTextFormat::ImageHeight))
        return ceilPixels(boundedPixels(picture.height()));
    if (picture.hasProperty(QTextFormat::ImageWidth))
        return ceilPixels(boundedPixels(picture.width()));
    return 1;
}

// The line one character of the format takes in a block of the format, its picture included.
qint64 characterHeight(const QTextCharFormat& format, const QTextBlockFormat& block, const QFont& font)
{
    qint64 height = lineHeightIn(block, Bounds::lineHeightOf(format, font));
    if (format.isImageFormat())
        height += pictureHeight(format.toImageFormat());
    return height;
}

// What a block takes besides its characters: its margins and a line of its own.
qint64 blockHeight(const QTextBlock& block, const QFont& font)
{
    const QTextBlockFormat format = block.blockFormat();
    return Bounds::marginHeight(format.topMargin(), format.bottomMargin()) +
           characterHeight(block.charFormat(), format, font);
}

bool holdsText(const QTextDocument& document, const QTextFrame* frame)
{
    if (frame == document.rootFrame())
        return true;
    const int first = frame->firstPosition();
    return first > 0 && frame->lastPosition() >= first &&
           document.characterAt(first - 1) == kBeginningOfFrame;
}

qint64 frameHeight(const QTextFrameFormat& format)
{
    qreal height = boundedPixels(format.topMargin()) + boundedPixels(format.bottomMargin()) +
                   2 * boundedPixels(format.padding()) + 2 * boundedPixels(format.border());
    if (format.height().type() == QTextLength::FixedLength)
        height += boundedPixels(format.height().rawValue());
    return ceilPixels(height);
}

qreal cellPadding(const QTextTableCellFormat& cell, QTextFormat::Property side, const QTextTableFormat& table)
{
    return boundedPixels(cell.hasProperty(side) ? cell.doubleProperty(side) : table.cellPadding());
}

// The height that frames and table cells add, by the position of the block they begin with.
void addFrameHeights(const QTextDocument& document, QTextFrame* frame, QHash<int, qint64>& heights)
{
    if (!holdsText(document, frame))
        return;
    qint64 height = frameHeight(frame->frameFormat());
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        const QTextTableFormat format = table->format();
        const qreal spacing = boundedPixels(format.cellSpacing());
        const qreal border = boundedPixels(format.border());
        height += ceilPixels(spacing);
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                if (!cell.isValid() || cell.row() != row || cell.column() != column)
                    continue; // a cell that spans several is counted once
                const QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
                heights[cell.firstPosition()] += ceilPixels(
                    spacing + 2 * border + cellPadding(cellFormat, QTextFormat::TableCellTopPadding, format) +
                    cellPadding(cellFormat, QTextFormat::TableCellBottomPadding, format) +
                    boundedPixels(cellFormat.topBorder()) + boundedPixels(cellFormat.bottomBorder()));
            }
        }
    }
    heights[frame->firstPosition()] += height;
    for (QTextFrame* child : frame->childFrames())
        addFrameHeights(document, child, heights);
}

QHash<int, qint64> frameHeights(const QTextDocument& document)
{
    QHash<int, qint64> heights;
    addFrameHeights(document, document.rootFrame(), heights);
    return heights;
}

struct Content
{
    qint64 blocks = 0;
    qint64 characters = 0;
};

Content contentOf(const QTextDocument& document)
{
    Content content;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        ++content.blocks;
        content.characters += block.length() - 1;
    }
    return content;
}

// The frame below the root frame that holds the position, if any.
QTextFrame* outermostFrame(const QTextDocument& document, int position)
{
    QTextFrame* outer = nullptr;
    for (QTextFrame* frame = document.frameAt(position); frame && frame != document.rootFrame();
         frame = frame->parentFrame())
        outer = frame;
    return outer;
}

// Removes everything from the position on; the block that then ends the document gets the formats.
void truncate(QTextDocument& document, int position, const QTextBlockFormat& blockFormat,
              const QTextCharFormat& charFormat)
{
    QTextCursor cursor(&document);
    cursor.setPosition(position);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    QTextCursor last(document.lastBlock());
    last.setBlockFormat(blockFormat);
    last.setBlockCharFormat(charFormat);
}

// What the bounds keep of one block: its first `keep` characters, with break opportunities before the
// characters at the offsets in `breaks`, each in its own format.
struct BlockPlan
{
    int position = 0;
    int length = 0;
    int keep = 0;
    QList<int> breaks;
    QList<QTextCharFormat> breakFormats;
};

class Pass
{
public:
    explicit Pass(QTextDocument& document)
        : m_document(document), m_font(document.defaultFont()), m_frames(frameHeights(document)),
          // Room for the empty block in the document's default format that a cut may leave at the end.
          m_heightLeft(Bounds::maximumTextHeight - Bounds::lineHeightOf(QTextCharFormat(), m_font))
    {}

    // Plans the blocks up to the first that does not fit, cuts there, then edits the blocks that remain,
    // last first, so that each edit leaves the positions of those before it as they are. Answers the
    // break opportunities it inserted.
    qint64 run()
    {
        int blocks = 0;
        // A cut may remove the block it is in: nothing is read from a block after its plan made one.
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
            if (blocks++ >= Bounds::maximumParagraphs) {
                cut(block, block.position());
                break;
            }
            plan(block);
            if (m_cut)
                break;
        }
        qint64 inserted = 0;
        for (auto plan = m_plans.rbegin(); plan != m_plans.rend(); ++plan) {
            if (plan->position < m_keptBefore)
                inserted += apply(*plan);
        }
        return inserted;
    }

private:
    void plan(const QTextBlock& block)
    {
        const qint64 own = m_frames.value(block.position()) + blockHeight(block, m_font);
        if (own > m_heightLeft) {
            cut(block, block.position());
            return;
        }
        m_heightLeft -= own;
        const QTextBlockFormat blockFormat = block.blockFormat();
        BlockPlan plan;
        plan.position = block.position();
        plan.length = block.length() - 1;
        plan.keep = plan.length;
        int length = 0;
        int word = 0; // characters since the last break opportunity
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const qint64 height = characterHeight(format, blockFormat, m_font);
            // A break takes the format of the character it precedes, unless that is a picture.
            const QTextCharFormat breakFormat =
                format.objectType() == QTextFormat::NoObject ? format : QTextCharFormat();
            const qint64 breakHeight = characterHeight(breakFormat, blockFormat, m_font);
            const QString text = fragment.text();
            for (qsizetype i = 0; i < text.size();) {
                const int offset = fragment.position() - plan.position + int(i);
                const char16_t c = text.at(i).unicode();
                const int units =
                    QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2
                                                                                                        : 1;
                const bool breaksLine = Bounds::endsWord(c);
                const bool needsBreak = !breaksLine && word >= Bounds::maximumWordLength;
                if (length + units + (needsBreak ? 1 : 0) > Bounds::maximumParagraphLength) {
                    plan.keep = offset;
                    m_plans.push_back(plan);
                    return;
                }
                const qint64 needed = height * units + (needsBreak ? breakHeight : 0);
                if (needed > m_heightLeft) {
                    plan.keep = offset;
                    m_plans.push_back(plan);
                    cut(block, plan.position + offset);
                    return;
                }
                m_heightLeft -= needed;
                if (needsBreak) {
                    plan.breaks.append(offset);
                    plan.breakFormats.append(breakFormat);
                    ++length;
                    word = 0;
                }
                length += units;
                word = breaksLine ? 0 : word + 1;
                i += units;
            }
        }
        m_plans.push_back(plan);
    }

    // Drops everything from the position in the block on, and what has to go with it.
    void cut(const QTextBlock& block, int position)
    {
        m_cut = true;
        if (position > 0 && QChar::isLowSurrogate(m_document.characterAt(position).unicode()) &&
            QChar::isHighSurrogate(m_document.characterAt(position - 1).unicode()))
            --position;
        m_keptBefore = position;
        if (QTextFrame* outer = outermostFrame(m_document, position)) {
            auto* table = qobject_cast<QTextTable*>(outer);
            const int row = table ? table->cellAt(position).row() : 0;
            if (row > 0) {
                m_keptBefore = std::min(position, rowStart(*table, row));
                truncate(m_document, table->lastPosition() + 1, QTextBlockFormat(), QTextCharFormat());
                // Removing rows only shortens a cell that spans beyond them, and keeps its text: the cells
                // that begin in the rows that go are made one row high first.
                for (int r = row; r < table->rows(); ++r) {
                    for (int column = 0; column < table->columns(); ++column) {
                        const QTextTableCell cell = table->cellAt(r, column);
                        if (cell.isValid() && cell.row() == r && cell.column() == column &&
                            cell.rowSpan() > 1)
                            table->splitCell(r, column, 1, cell.columnSpan());
                    }
                }
                table->removeRows(row, table->rows() - row);
                if (table->rows() <= row)
                    return;
            }
            // The frame goes whole: removing from the character that opens it.
            const int start = outer->firstPosition() - 1;
            const QTextBlock before = m_document.findBlock(start);
            m_keptBefore = std::min(m_keptBefore, start);
            truncate(m_document, start, before.blockFormat(), before.charFormat());
            return;
        }
        if (position > block.position()) {
            truncate(m_document, position, block.blockFormat(), block.charFormat());
        } else if (position > 0 && m_document.characterAt(position - 1) == QChar::ParagraphSeparator) {
            // The block goes with the break before it; the one before ends the document as it was.
            const QTextBlock previous = block.previous();
            truncate(m_document, position - 1, previous.blockFormat(), previous.charFormat());
        } else {
            // The first block of the document or the one after a table: it stays, empty.
            truncate(m_document, position, QTextBlockFormat(), QTextCharFormat());
        }
    }

    static int rowStart(QTextTable& table, int row)
    {
        int start = table.lastPosition();
        for (int column = 0; column < table.columns(); ++column) {
            const QTextTableCell cell = table.cellAt(row, column);
            if (cell.isValid() && cell.row() == row)
                start = std::min(start, cell.firstPosition());
        }
        return start;
    }

    qint64 apply(const BlockPlan& plan)
    {
        QTextCursor cursor(&m_document);
        const int keep = std::min(plan.keep, m_keptBefore - plan.position);
        if (keep < plan.length) {
            const int end = std::min(plan.position + plan.length, m_document.characterCount() - 1);
            if (plan.position + keep < end) {
                cursor.setPosition(plan.position + keep);
                cursor.setPosition(end, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            }
        }
        qint64 inserted = 0;
        for (qsizetype i = plan.breaks.size() - 1; i >= 0; --i) {
            if (plan.breaks.at(i) >= keep)
                continue;
            cursor.setPosition(plan.position + plan.breaks.at(i));
            cursor.insertText(QString(QChar(kBreakOpportunity)), plan.breakFormats.at(i));
            ++inserted;
        }
        return inserted;
    }

    QTextDocument& m_document;
    const QFont m_font;
    const QHash<int, qint64> m_frames;
    qint64 m_heightLeft;
    std::vector<BlockPlan> m_plans;
    bool m_cut = false;
    int m_keptBefore = INT_MAX; // blocks from this position on went with the cut
};

} // namespace

QString TextLayoutBounds::Dropped::leftOutBeyond(const QString& view) const
{
    return QStringLiteral("%1 paragraphs and %2 characters beyond what the %3 lays out were left out")
        .arg(paragraphs)
        .arg(characters)
        .arg(view);
}

qint64 TextLayoutBounds::lineHeightForPixels(qreal pixels)
{
    return qint64(std::ceil(std::max<qreal>(boundedPixels(pixels), 1.0) * 1.5)) + 1;
}

qint64 TextLayoutBounds::lineHeightOf(const QTextCharFormat& format, const QFont& documentFont)
{
    qreal pixels = pixelsOf(documentFont);
    if (format.hasProperty(QTextFormat::FontPixelSize))
        pixels = format.intProperty(QTextFormat::FontPixelSize);
    else if (format.hasProperty(QTextFormat::FontPointSize))
        pixels = format.doubleProperty(QTextFormat::FontPointSize) * 2.0;
    // A size step replaces the size by a multiple of the document's.
    if (format.hasProperty(QTextFormat::FontSizeAdjustment))
        pixels = std::max(boundedPixels(pixels), kLargestSizeStep * boundedPixels(pixelsOf(documentFont)));
    return lineHeightForPixels(pixels);
}

qint64 TextLayoutBounds::marginHeight(qreal top, qreal bottom)
{
    return qint64(std::ceil(boundedPixels(top) + boundedPixels(bottom)));
}

qint64 TextLayoutBounds::worstCaseHeight(const QTextDocument* document)
{
    if (!document)
        return 0;
    const QFont font = document->defaultFont();
    qint64 height = 0;
    for (const qint64 frame : frameHeights(*document))
        height += frame;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        height += blockHeight(block, font);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            height += fragment.length() * characterHeight(fragment.charFormat(), format, font);
        }
    }
    return height;
}

TextLayoutBounds::Dropped TextLayoutBounds::apply(QTextDocument& document)
{
    const Content before = contentOf(document);
    QTextCursor edit(&document);
    edit.beginEditBlock();
    const qint64 inserted = Pass(document).run();
    edit.endEditBlock();
    const Content after = contentOf(document);
    return {before.blocks - after.blocks, before.characters + inserted - after.characters};
}

} // namespace platform
