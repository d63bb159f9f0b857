#pragma once

#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace fwtest {

// The number of characters of the document's longest paragraph.
inline int longestBlock(const QTextDocument& document)
{
    int longest = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length() - 1);
    return longest;
}

// The text of every paragraph, one line each, with every character as it is in the document.
inline QString paragraphTexts(const QTextDocument& document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines.join(QLatin1Char('\n'));
}

} // namespace fwtest
