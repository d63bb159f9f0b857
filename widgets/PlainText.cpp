#include "widgets/PlainText.h"

#include <QLabel>
#include <QTextDocument>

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
