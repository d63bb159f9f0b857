// Feeds bytes through what showing a licence agreement does: the RTF reader inserts them before earlier
// text of a document, the whole text gets one foreground colour on a clear background, and the document
// is laid out at a panel's width. Aborts when the result breaks what the reader promises: no frames or
// objects, no character that the document reads as structure, no more characters than input bytes (and
// break opportunities in long words), the earlier text last with its own paragraph format, no more
// paragraphs and no longer paragraphs than the reader's bounds, and a laid-out height below the 2^23
// pixels beyond which the toolkit's layout stalls.
//
//   QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=suppressions=fuzz/lsan.supp \
//       rtf_fuzz -dict=fuzz/rtf_fuzz.dict -timeout=10 -rss_limit_mb=2048 -max_len=16777216 \
//       CORPUS_DIR fuzz/corpus/rtf
//
// -max_len lets the inputs grow to twice the largest agreement the application downloads, so that the
// bounds of the reader are reached. FW_RTF_FUZZ_NO_LAYOUT=1 leaves out the layout, which runs in the
// (uninstrumented) toolkit only.

#include "platform/RtfReader.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

#include <cstdint>
#include <cstdlib>

namespace {

const QString kEarlierText = QStringLiteral("Earlier agreement text.");

bool layOut = true;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The layout needs fonts, so a graphical application object, on the platform that needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    layOut = qEnvironmentVariableIntValue("FW_RTF_FUZZ_NO_LAYOUT") == 0;
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    QTextDocument document;
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    QTextBlockFormat justified;
    justified.setAlignment(Qt::AlignJustify);
    cursor.setBlockFormat(justified);
    cursor.insertText(kEarlierText);

    QTextCursor start(&document);
    platform::RtfReader::insert(bytes, start);

    // What the panel does after inserting: one colour over the whole text, on a clear background.
    QTextCursor all(&document);
    all.select(QTextCursor::Document);
    QTextCharFormat colors;
    colors.setForeground(QColor(Qt::white));
    colors.setBackground(QBrush(Qt::transparent));
    all.mergeCharFormat(colors);

    using platform::RtfReader;
    check(document.rootFrame()->childFrames().isEmpty());
    check(document.characterCount() <=
          qsizetype(size) + qsizetype(size) / RtfReader::maximumWordLength + kEarlierText.size() + 1);
    check(document.blockCount() <= RtfReader::maximumParagraphs + 1);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        check(block.text().size() <= RtfReader::maximumParagraphLength + kEarlierText.size());
        for (const QChar c : block.text()) {
            const char16_t u = c.unicode();
            check(u != 0xFFFC && u != 0x2029 && !(u >= 0xFDD0 && u <= 0xFDEF) && (u >= 0x20 || u == u'\t'));
        }
    }
    const QTextBlock last = document.lastBlock();
    check(last.text().endsWith(kEarlierText));
    check(last.blockFormat().alignment() == Qt::AlignJustify);

    if (layOut) {
        document.setTextWidth(480);
        check(document.size().height() < 8388608.0);
    }
    // The panel's modal loop processes events between its steps; so do we, which also lets the toolkit's
    // timers trim its font caches.
    QCoreApplication::processEvents();
    return 0;
}
