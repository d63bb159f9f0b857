/*
 * Keeps styled text as a list of runs and writes it into a QTextDocument through a cursor.
 * Appending only extends the list, and neighbouring runs of equal font and colour stay separate.
 * fillDocument resets and sets up a document, then has insertInto write the runs; insertInto alone
 * adds them wherever a cursor stands.
 */
#include "widgets/AttributedString.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

namespace widgets {

void AttributedString::append(const QString& text, const QFont& font, const QColor& color)
{
    // Empty text adds no run, which lets isEmpty look at the list alone.
    if (!text.isEmpty())
        m_runs.append({text, font, color});
}

void AttributedString::append(const AttributedString& other)
{
    m_runs.append(other.m_runs);
}

bool AttributedString::isEmpty() const
{
    return m_runs.isEmpty();
}

QString AttributedString::string() const
{
    QString text;
    for (const Run& run : m_runs)
        text += run.text;
    return text;
}

void AttributedString::insertInto(QTextCursor& cursor) const
{
    for (const Run& run : m_runs) {
        QTextCharFormat format;
        format.setFont(run.font);
        format.setForeground(run.color);
        // A line break in the text starts a new paragraph in the document.
        const QStringList lines = run.text.split(QLatin1Char('\n'));
        // "a\n\nb" splits into "a", "" and "b", giving three paragraphs with the middle one empty.
        // The first piece starts no paragraph, so consecutive runs can share a line.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                cursor.insertBlock(QTextBlockFormat(), format);
            cursor.insertText(lines.at(i), format);
        }
    }
}

void AttributedString::fillDocument(QTextDocument& document) const
{
    document.clear();
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    document.setDefaultTextOption(option);
    QTextCursor cursor(&document);
    insertInto(cursor);
}

QFont AttributedString::font(const QString& family, int pixelSize, bool bold)
{
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// Compares run by run: "ab" as one run differs from "a" followed by "b" in the same font and
// colour.
bool AttributedString::operator==(const AttributedString& other) const
{
    if (m_runs.size() != other.m_runs.size())
        return false;
    for (qsizetype i = 0; i < m_runs.size(); ++i) {
        const Run& a = m_runs.at(i);
        const Run& b = other.m_runs.at(i);
        if (a.text != b.text || a.font != b.font || a.color != b.color)
            return false;
    }
    return true;
}

} // namespace widgets
