/*
 * Checks the log by sending entries through VMLogger and reading them back where they end up: the
 * text view of the attached log window and the copy of the system log that fwtest gives out. The
 * window's visibility decides the second place, because an entry reaches the system log only while
 * the window is hidden. Logger and window are shared by the tests, so those that count lines need
 * an empty log at their start, and those that show the window hide it again. The last test leaves
 * the logger aside and follows muted output through a pipe put in place of descriptor 1.
 */
#include "app/VMLogWindow.h"
#include "base/VMLogger.h"
#include "platform/StandardStreams.h"
#include "tests/common/TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// Blocks count from 0, one for each log line. Stepping one character in puts the line's first
// character just before the cursor, and that is the character whose format charFormat() reports.
QColor colorOfLine(int block)
{
    QPlainTextEdit* view = VMLogWindow::attached()->textView();
    QTextCursor cursor(view->document()->findBlockByNumber(block));
    cursor.movePosition(QTextCursor::NextCharacter);
    return cursor.charFormat().foreground().color();
}

// The contrast ratio of two colours (1 to 21), from their relative luminances.
double contrast(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& c) {
        // Turns an sRGB channel value from 0 to 1 into linear light: a straight line near black, a
        // power curve above it. For example 0.5 becomes (0.555 / 1.055) ^ 2.4, about 0.214.
        auto channel = [](float v) { return v <= 0.03928f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The larger luminance goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21, equal colours give 1, and the added 0.05 keeps the divisor
    // above zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Group 1 is the entry's own text, after the bullet and the time. The offset is matched literally,
// so a line stamped with any offset but +0000 fails.
const QRegularExpression
    kLineForm(QStringLiteral("^\u2022 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000: (.*)$"));

} // namespace

TEST(Logger, KindsGetTheirColourFontAndSystemLogPrefixWhileHidden)
{
    VMLogger* logger = VMLogger::sharedLogger();
    ASSERT_NE(VMLogWindow::attached()->textView(), nullptr);
    // The system log checks at the end depend on this: a visible window would keep all three
    // entries out of it.
    ASSERT_FALSE(logger->isVisible());
    VMLogger::logMessage(QStringLiteral("m"));
    VMLogger::logError(QStringLiteral("x"));
    VMLogger::logWarning(QStringLiteral("w"));

    const QStringList lines = fwtest::loggedLines();
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(kLineForm.match(lines[i]).hasMatch()) << lines[i].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(": x")));
    EXPECT_EQ(colorOfLine(0), QColor(255, 255, 255)); // the log window is dark
    EXPECT_EQ(colorOfLine(1), QColor(255, 0, 0));
    EXPECT_EQ(colorOfLine(2).red(), 255);
    // Half of 255 is 127.5, which is rounded up to 128.
    EXPECT_EQ(colorOfLine(2).green(), 128); // 0.5 of full scale
    EXPECT_EQ(colorOfLine(2).blue(), 0);

    // Block 1 is the error line. The cursor is moved in by one character for the same reason as in
    // colorOfLine().
    QTextCursor cursor(VMLogWindow::attached()->textView()->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(cursor.charFormat().fontFamilies().toStringList().value(0), QStringLiteral("Helvetica"));
    EXPECT_EQ(cursor.charFormat().fontPointSize(), 14);

    const QStringList sys = fwtest::systemLogLines();
    ASSERT_EQ(sys.size(), 3);
    // The system log's copy is the whole line of the view, bullet and time included, with the kind
    // put before it and a line feed after it.
    EXPECT_EQ(sys[0], QStringLiteral("Message: %1\n").arg(lines[0]));
    EXPECT_EQ(sys[1], QStringLiteral("Error: %1\n").arg(lines[1]));
    EXPECT_EQ(sys[2], QStringLiteral("Warning: %1\n").arg(lines[2]));
}

// The log window has the application's dark appearance, and every kind reads on it (a contrast of 3 at
// least); on a light view the messages are black.
TEST(Logger, TheWindowIsDarkAndEveryKindReadsOnIt)
{
    VMLogWindow* log = VMLogWindow::attached();
    ASSERT_NE(log->textView(), nullptr);
    log->show();
    const QImage shown = log->textView()->viewport()->grab().toImage();
    log->hide();
    ASSERT_FALSE(shown.isNull());
    // Text starts at the top left, so a pixel two in from the bottom right corner shows the
    // painted background and not a letter.
    const QColor background = shown.pixelColor(shown.width() - 2, shown.height() - 2);
    EXPECT_LT(background.lightness(), 128) << background.name().toStdString();
    EXPECT_LT(log->window()->palette().color(QPalette::Window).lightness(), 128);

    // The colours are worked out from the view's palette but measured against the pixel that was
    // really painted, so a palette that differs from the screen does not hide a poor contrast.
    for (VMLogger::Kind kind : {VMLogger::Kind::Message, VMLogger::Kind::Error, VMLogger::Kind::Warning})
        EXPECT_GE(contrast(VMLogWindow::colorForKind(kind, log->textView()->palette()), background), 3.0)
            << "kind " << int(kind);

    const QPalette light = QApplication::style()->standardPalette();
    // Makes sure that the style's standard palette is a light one, since black is expected only
    // there.
    ASSERT_GE(light.color(QPalette::Base).lightness(), 128);
    EXPECT_EQ(VMLogWindow::colorForKind(VMLogger::Kind::Message, light), QColor(0, 0, 0));
}

TEST(Logger, VisibleWindowKeepsLinesOutOfTheSystemLogAndEmptyTextIsDropped)
{
    VMLogger* logger = VMLogger::sharedLogger();
    logger->show();
    ASSERT_TRUE(logger->isVisible());
    // This is the one entry that counts below. The empty text is logged once with the window
    // visible and once with it hidden, because only the hidden case could show up in the system
    // log.
    VMLogger::logError(QStringLiteral("x"));
    VMLogger::logMessage(QString());
    logger->hide();
    VMLogger::logMessage(QString());
    EXPECT_EQ(fwtest::loggedLines().size(), 1);
    EXPECT_TRUE(fwtest::systemLogLines().isEmpty());
}

TEST(Logger, ClearEmptiesTheViewAndTheNextEntryStartsOnTheFirstLine)
{
    VMLogger::logMessage(QStringLiteral("one"));
    VMLogger::sharedLogger()->clearText();
    EXPECT_TRUE(fwtest::loggedLines().isEmpty());
    VMLogger::logMessage(QStringLiteral("two"));
    const QString text = VMLogWindow::attached()->textView()->toPlainText();
    // A bullet at the very start means that clearing left no blank line behind, and the next check
    // shows that each entry brings its own line feed at the end.
    EXPECT_TRUE(text.startsWith(QStringLiteral("\u2022 ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(": two\n")));
}

TEST(Logger, BackgroundThreadsNeverWaitAndEveryLineArrivesWhole)
{
    constexpr int perThread = 200;
    // Each entry carries its thread's tag, its number and a closing word, as in "a-17-end", so a
    // line that was cut or mixed with another can be told from a whole one.
    auto writer = [](QChar tag) {
        for (int i = 0; i < perThread; ++i)
            VMLogger::logMessage(QStringLiteral("%1-%2-end").arg(tag).arg(i));
    };
    std::thread a(writer, QLatin1Char('a'));
    std::thread b(writer, QLatin1Char('b'));
    a.join();
    b.join();
    // Nothing is appended until the main thread runs its queue.
    EXPECT_TRUE(fwtest::loggedLines().isEmpty());
    // Both threads have ended by now, so all 400 entries are already queued and the wait only lets
    // the main thread append them.
    ASSERT_TRUE(fwtest::waitUntil([] { return fwtest::loggedLines().size() == 2 * perThread; }));
    // Starting at -1 makes 0 the first number expected from either thread.
    int lastA = -1, lastB = -1;
    for (const QString& line : fwtest::loggedLines()) {
        const auto m = kLineForm.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        // Only the captured text is split, because the date before it holds hyphens too.
        const QStringList parts = m.captured(1).split(QLatin1Char('-'));
        ASSERT_EQ(parts.size(), 3);
        EXPECT_EQ(parts[2], QStringLiteral("end"));
        // The reference picks the counter of the line's own thread. The two threads may interleave
        // freely, but within one thread no number may be missing, repeated or early.
        int& last = parts[0] == QStringLiteral("a") ? lastA : lastB;
        EXPECT_EQ(parts[1].toInt(), last + 1); // each thread's entries keep their order
        last = parts[1].toInt();
    }
}

TEST(Logger, ConventionForms)
{
    EXPECT_EQ(VMLogger::convention(QStringLiteral("Bad"), "-[FWInstallManager init]", 12),
              QStringLiteral("'Bad' in -[FWInstallManager init] line 12"));
    EXPECT_EQ(VMLogger::conventionWithStatus(QStringLiteral("Denied"), -60005, "+[X y:]", 7),
              QStringLiteral("'Denied': -60005 in +[X y:] line 7"));
    // Outside text that holds place markers reaches the line unchanged: in the convention, in the log's
    // text and in the system log's copy.
    for (const QString& text : {QStringLiteral("50%1 off %2"), QStringLiteral("Product%2BVersions.plist"),
                                QStringLiteral("100%% sure"), QStringLiteral("%1%2%3")}) {
        SCOPED_TRACE(text.toStdString());
        // The expected text is joined with + and not with arg(), which would replace the markers
        // in the sample itself.
        EXPECT_EQ(VMLogger::convention(text, "-[X y]", 3),
                  QStringLiteral("'") + text + QStringLiteral("' in -[X y] line 3"));
        EXPECT_EQ(VMLogger::conventionWithStatus(text, 4, "-[X y]", 3),
                  QStringLiteral("'") + text + QStringLiteral("': 4 in -[X y] line 3"));
        // Both logs are emptied for each sample, so that a size of 1 below means this sample's
        // entry alone.
        fwtest::clearSystemLog();
        VMLogger::sharedLogger()->clearText();
        VMLogger::logError(VMLogger::convention(text, "-[X y]", 3));
        ASSERT_EQ(fwtest::loggedLines().size(), 1);
        EXPECT_TRUE(fwtest::loggedLines()[0].endsWith(QStringLiteral(": '") + text +
                                                      QStringLiteral("' in -[X y] line 3")));
        ASSERT_EQ(fwtest::systemLogLines().size(), 1);
        EXPECT_TRUE(fwtest::systemLogLines()[0].startsWith(QStringLiteral("Error: ")));
        EXPECT_TRUE(fwtest::systemLogLines()[0].endsWith(QStringLiteral(": '") + text +
                                                         QStringLiteral("' in -[X y] line 3\n")));
    }
    FW_CALLER_OPERATION("-[Test op]");
    // The macro records the line it stands on, so FW_LOG has to stay directly below this
    // statement.
    const int line = __LINE__ + 1;
    FW_LOG(QStringLiteral("here"));
    EXPECT_TRUE(fwtest::logContains(QStringLiteral("'here' in -[Test op] line %1").arg(line)));

    // The switched-off case comes first: once "detail" had been logged, its absence could no
    // longer be checked.
    FWPreferences::sharedPreferences()->useExtendedLogging(false);
    FW_LOG_EXTENDED(QStringLiteral("detail"));
    EXPECT_FALSE(fwtest::logContains(QStringLiteral("detail")));
    FWPreferences::sharedPreferences()->useExtendedLogging(true);
    FW_LOG_EXTENDED(QStringLiteral("detail"));
    EXPECT_TRUE(fwtest::logContains(QStringLiteral("'detail' in -[Test op]")));
    // The preferences object is shared, so extended logging is switched off again for the tests
    // that follow.
    FWPreferences::sharedPreferences()->useExtendedLogging(false);
}

// A file name is outside text: whatever it holds, its entry stays one line, the same in the view and in
// the system log, and shows what the name held.
TEST(Logger, ControlCharactersInATextAreWrittenOutSoThatAnEntryStaysOneLine)
{
    const struct
    {
        const char* name;
        QString text;
        QString shown;
    } cases[] = {
        {"a line feed that would forge an entry",
         QStringLiteral("File does not exist: /tmp/a\n\u2022 2024-03-05 14:07:09 +0000: 'Installed'"),
         QStringLiteral("File does not exist: /tmp/a\\n\u2022 2024-03-05 14:07:09 +0000: 'Installed'")},
        {"tab, return and escape", QStringLiteral("a\tb\rc\x1b[31md"), QStringLiteral("a\\tb\\rc\\x1b[31md")},
        {"DEL, NUL and a C1 line break", QString::fromUtf16(u"x\x7fy\0z\x85", 6),
         QStringLiteral("x\\x7fy\\x00z\\x85")},
        {"line and paragraph separators", QString::fromUtf16(u"p\u2028q\u2029r"),
         QStringLiteral("p\\u2028q\\u2029r")},
        {"plain text, backslashes and non-ASCII stay", QString::fromUtf16(u"C:\\n Caf\u00e9 \u2713"),
         QString::fromUtf16(u"C:\\n Caf\u00e9 \u2713")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fwtest::clearSystemLog();
        VMLogger::sharedLogger()->clearText();
        VMLogger::logError(c.text);
        const QStringList lines = fwtest::loggedLines();
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
        const auto m = kLineForm.match(lines[0]);
        ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString();
        EXPECT_EQ(m.captured(1), c.shown);
        EXPECT_EQ(VMLogWindow::attached()->textView()->document()->blockCount(),
                  2); // the line, the empty end
        EXPECT_EQ(fwtest::systemLogLines(),
                  QStringList{QStringLiteral("Error: ") + lines[0] + QLatin1Char('\n')});
    }
}

TEST(Logger, TheLogKeepsTheLastTenThousandLinesAlsoWhileHidden)
{
    ASSERT_FALSE(VMLogger::sharedLogger()->isVisible());
    constexpr int logged = 100000;
    for (int i = 0; i < logged; ++i)
        VMLogger::logMessage(QStringLiteral("line %1").arg(i));

    const QStringList lines = fwtest::loggedLines();
    ASSERT_EQ(lines.size(), VMLogWindow::MaximumLines);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(": line %1").arg(logged - VMLogWindow::MaximumLines)));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(": line %1").arg(logged - 1)));
    // What the view holds is what those lines take, not what was ever logged.
    const qsizetype lineLength = lines.last().size() + 1;
    // All kept numbers have five digits, so every line is as long as the last one. lineLength
    // counts the line feed as well, and the final 1 is for the empty block that ends the document.
    EXPECT_LE(VMLogWindow::attached()->textView()->document()->characterCount(),
              VMLogWindow::MaximumLines * lineLength + 1);
    // The system log got every one.
    EXPECT_EQ(fwtest::systemLogLines().size(), logged);

    // Shown, the log goes on the same way.
    VMLogger::sharedLogger()->show();
    VMLogger::logMessage(QStringLiteral("shown"));
    // The log is already full, so the new entry pushes out the oldest one and the count stays the
    // same.
    EXPECT_EQ(fwtest::loggedLines().size(), VMLogWindow::MaximumLines);
    EXPECT_TRUE(fwtest::loggedLines().last().endsWith(QStringLiteral(": shown")));
    VMLogger::sharedLogger()->hide();
}

TEST(Logger, MutedStreamsDiscardOutputButLeaveTheDescriptorsAlone)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Anything still buffered has to leave before descriptor 1 is swapped, or it would end up in
    // the pipe and spoil the comparison.
    fflush(stdout);
    const int savedOut = dup(1);
    dup2(pipeFds[1], 1);

    platform::StandardStreams::setMutingEnabled(true);
    platform::StandardStreams::mute();
    const int reported = printf("muted text\n");
    // Flushed while still muted. Left in the buffer, the text could come out after the restore.
    fflush(stdout);
    const ssize_t direct = write(1, "fd", 2); // what sanitizers and crash handlers use
    platform::StandardStreams::restore();
    platform::StandardStreams::setMutingEnabled(false);

    // Standard output is put back before the checks, so that a failure message reaches the real
    // output and not the pipe.
    dup2(savedOut, 1);
    close(savedOut);
    // With descriptor 1 put back, this is the pipe's last writing end. Left open, it would make
    // the read below wait for ever if nothing had been written.
    close(pipeFds[1]);
    char buffer[64] = {};
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer - 1);
    close(pipeFds[0]);

    EXPECT_EQ(reported, 11); // reported as written
    EXPECT_EQ(direct, 2);
    // Exactly these two bytes: the direct write came through and nothing of the 11 characters from
    // printf did.
    EXPECT_EQ(QByteArray(buffer, int(got)), QByteArray("fd"));
}
