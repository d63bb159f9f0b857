#pragma once

#include "widgets/AttributedString.h"

#include <QString>

class QLabel;

namespace widgets {

// Text from outside (the catalogue, the update feed, a server's error, a file name) is shown as it is.
// Qt guesses rich text for a label or tooltip whose text looks like markup, and rich text loads the files
// its pictures name: "<img src=/dev/zero>" in a product's title would read without end.
//
// It is also shown within a bound. A label that wraps its text lays it out at width 0 for its minimum
// size, every character a line of its own, and the layout of a few megabytes of text then holds the
// interface for a minute or, past 2^23 pixels, for good. A text longer than maximumShownLength characters
// is cut to that many, the last of them "…"; its worst-case height stays two orders of magnitude below
// that, and a shorter text is shown exactly as it is.
inline constexpr qsizetype maximumShownLength = 10000;

// The text's first characters, at most length of them, never ending between the halves of a surrogate pair.
QString cutText(const QString& text, qsizetype length);

// The text cut to maximumShownLength characters as above, never between the halves of a surrogate pair.
QString shownText(const QString& text);

// The styled text cut the same way; the ellipsis takes the style of the text it ends.
AttributedString shownText(const AttributedString& text);

// Sets the label's text, shown literally and within the bound, whatever the label's interface resource
// said.
void setPlainText(QLabel* label, const QString& text);

// A tooltip that shows the text literally (a tooltip has no text format of its own) and within the bound:
// the text escaped in rich text of our own, its line breaks kept. Empty text gives no tooltip.
QString plainToolTip(const QString& text);

} // namespace widgets
