#pragma once

// Checks that outside text is shown as it is (for the test programs of the interface): a label shows it
// as plain text, and a rich document holds no picture larger than the 1x1 placeholder. Both are laid out
// and painted first, as showing them would, since that is when Qt reads what a picture names.
#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace fwtest {

inline void expectShownLiterally(QLabel* label, const QString& text)
{
    ASSERT_NE(label, nullptr);
    label->sizeHint();
    label->grab();
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
}

// The number of pictures in the document; each one is expected to be no larger than 1x1.
inline int expectOnlyPlaceholderPictures(QTextDocument* document)
{
    EXPECT_NE(document, nullptr);
    if (!document)
        return 0;
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    layout->documentSize();
    QTextObjectInterface* pictures = layout->handlerForObject(QTextFormat::ImageObject);
    int count = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            ++count;
            const QSizeF size =
                pictures ? pictures->intrinsicSize(document, fragment.position(), fragment.charFormat())
                         : QSizeF();
            EXPECT_TRUE(size.width() <= 1 && size.height() <= 1)
                << fragment.charFormat().toImageFormat().name().toStdString() << " is " << size.width() << "x"
                << size.height();
        }
    }
    return count;
}

} // namespace fwtest
