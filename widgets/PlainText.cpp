/*
 * Bounds outside text and keeps it literal before Qt lays it out. Both shownText overloads cut
 * through cutText and give the last allowed place to the ellipsis. The label and tooltip functions
 * pass their text through shownText first.
 */
#include "widgets/PlainText.h"

#include <QLabel>
#include <QTextDocument>

namespace widgets {

QString cutText(const QString& text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    // With length 3 and a pair at indexes 2 and 3, the cut moves to 2.
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

QString shownText(const QString& text)
{
    if (text.size() <= maximumShownLength)
        return text;
    return cutText(text, maximumShownLength - 1) + QChar(0x2026);
}

AttributedString shownText(const AttributedString& text)
{
    qsizetype length = 0;
    for (const AttributedString::Run& run : text.runs())
        length += run.text.size();
    if (length <= maximumShownLength)
        return text;
    AttributedString shown;
    qsizetype left = maximumShownLength - 1;
    for (const AttributedString::Run& run : text.runs()) {
        // A run that exactly uses up left is kept whole; the next non-empty one becomes just the
        // ellipsis.
        if (left < run.text.size()) {
            shown.append(cutText(run.text, left) + QChar(0x2026), run.font, run.color);
            break;
        }
        shown.append(run.text, run.font, run.color);
        left -= run.text.size();
    }
    return shown;
}

void setPlainText(QLabel* label, const QString& text)
{
    if (!label)
        return;
    label->setTextFormat(Qt::PlainText);
    label->setText(shownText(text));
}

QString plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return QString();
    return Qt::convertFromPlainText(shownText(text), Qt::WhiteSpaceNormal);
}

} // namespace widgets
