#include "widgets/PlainText.h"

#include <QLabel>
#include <QTextDocument>

#include <algorithm>

namespace platform {

QString shownText(const QString& text)
{
    if (text.size() <= maximumShownLength)
        return text;
    qsizetype length = maximumShownLength - 1;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length) + QChar(0x2026);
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
        qsizetype taken = std::min(left, run.text.size());
        if (taken < run.text.size()) {
            if (taken > 0 && run.text.at(taken - 1).isHighSurrogate())
                --taken;
            shown.append(run.text.left(taken) + QChar(0x2026), run.font, run.color);
            break;
        }
        shown.append(run.text, run.font, run.color);
        left -= taken;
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

} // namespace platform
