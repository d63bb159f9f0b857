#pragma once

#include <QString>

class QLabel;

namespace platform {

// Text from outside (the catalogue, the update feed, a server's error, a file name) is shown as it is.
// Qt guesses rich text for a label or tooltip whose text looks like markup, and rich text loads the files
// its pictures name: "<img src=/dev/zero>" in a product's title would read without end.

// Sets the label's text, shown literally, whatever the label's interface resource said.
void setPlainText(QLabel* label, const QString& text);

// A tooltip that shows the text literally (a tooltip has no text format of its own): the text escaped in
// rich text of our own, its line breaks kept. Empty text gives no tooltip.
QString plainToolTip(const QString& text);

} // namespace platform
