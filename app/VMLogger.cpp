/*
 * Turns log calls from any thread into time-stamped lines in a panel, and in the system log while
 * that panel is not showing. Static and instance calls meet in dispatch, which brings them to the
 * main thread, where append does the writing. The one logger is made on first use and its panel is
 * built on the main thread as well; until that has happened, or if the layout fails to load, the
 * widget pointers are null and lines go to the system log alone.
 */
#include "app/VMLogger.h"

#include "platform/MainThread.h"
#include "platform/StandardStreams.h"
#include "platform/SystemLog.h"
#include "platform/UiLoader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>

#include <mutex>

namespace {
std::mutex loggerCreationLock;
VMLogger* theLogger = nullptr;
} // namespace

VMLogger* VMLogger::sharedLogger()
{
    // Held while the constructor runs, and std::mutex is not recursive: nothing the constructor
    // calls directly may ask for sharedLogger() again.
    std::lock_guard<std::mutex> lock(loggerCreationLock);
    if (!theLogger)
        theLogger = new VMLogger; // lives to the end of the process
    return theLogger;
}

VMLogger::VMLogger()
{
    // The logger may be first asked for on a background thread; its widgets belong to the main thread.
    if (!platform::isMainThread() && QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());

    // When a background thread makes the logger, this is handed to the main thread, so the widget
    // pointers may still be null when the first entries arrive.
    auto create = [this] {
        QWidget* panel = platform::UiLoader::load(QStringLiteral("VMLogger"));
        if (!panel) {
            platform::SystemLog::write(QStringLiteral("Couldn't instantiate 'VMLogger.nib' nib"));
        } else {
            m_window = panel;
            panel->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
            m_textView = platform::outlet<QTextEdit>(panel, "textView");
            // The log only grows; an undo history would keep a second copy of every line.
            if (m_textView)
                m_textView->setUndoRedoEnabled(false);
            if (auto* clear = platform::outlet<QPushButton>(panel, "clearButton"))
                QObject::connect(clear, &QPushButton::clicked, this, [this] { clearText(); });
        }
        platform::StandardStreams::mute();
    };
    if (platform::isMainThread())
        create();
    else
        platform::performOnMainThread(create);
}

void VMLogger::dispatch(Kind kind, const QString& text)
{
    if (platform::isMainThread()) {
        append(kind, text);
        return;
    }
    // The text is captured by value because the caller's string may be gone when the main thread
    // gets to it.
    platform::performOnMainThread([this, kind, text] { append(kind, text); });
}

void VMLogger::logMessage(const QString& text)
{
    sharedLogger()->dispatch(Kind::Message, text);
}

void VMLogger::logError(const QString& text)
{
    sharedLogger()->dispatch(Kind::Error, text);
}

void VMLogger::logWarning(const QString& text)
{
    sharedLogger()->dispatch(Kind::Warning, text);
}

void VMLogger::logMessageText(const QString& text)
{
    dispatch(Kind::Message, text);
}

void VMLogger::logErrorText(const QString& text)
{
    dispatch(Kind::Error, text);
}

void VMLogger::logWarningText(const QString& text)
{
    dispatch(Kind::Warning, text);
}

QColor VMLogger::colorForKind(Kind kind)
{
    switch (kind) {
    case Kind::Error:
        return QColor::fromRgbF(1.0f, 0.0f, 0.0f);
    case Kind::Warning:
        return QColor::fromRgbF(1.0f, 0.5f, 0.0f);
    case Kind::Message:
        break;
    }
    return QColor::fromRgbF(0.0f, 0.0f, 0.0f);
}

// Gives a pattern rather than a bare prefix: append puts the finished line in place of %1.
QString VMLogger::systemLogPrefix(Kind kind)
{
    switch (kind) {
    case Kind::Error:
        return QStringLiteral("Error: %1");
    case Kind::Warning:
        return QStringLiteral("Warning: %1");
    case Kind::Message:
        break;
    }
    return QStringLiteral("Message: %1");
}

void VMLogger::append(Kind kind, const QString& text)
{
    if (text.isEmpty())
        return;
    // Taken here and not at the call, so an entry from another thread bears the time the main
    // thread reached it. The fixed +0000 holds only because the time is UTC.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                          QStringLiteral(" +0000");
    const QString line = QStringLiteral("\u2022 %1: %2\n").arg(stamp, text);

    if (m_textView) {
        QTextCharFormat format;
        format.setFont(QFont(QStringLiteral("Helvetica"), 14));
        format.setFontFamilies({QStringLiteral("Helvetica")});
        format.setFontPointSize(14);
        format.setForeground(colorForKind(kind));
        // A cursor of its own on the document, so the line lands at the end wherever the user has
        // clicked or selected.
        QTextCursor cursor(m_textView->document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        cursor.insertText(line, format);
        cursor.endEditBlock();
    }
    // An error "disk full" is written as "Error: ", the bullet, the stamp and ": disk full".
    if (!isVisible())
        platform::SystemLog::write(systemLogPrefix(kind).arg(line));
}

void VMLogger::show()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void VMLogger::hide()
{
    if (m_window)
        m_window->hide();
}

// Qt also counts a covered or minimised window as visible, so lines are kept from the system log
// then too.
bool VMLogger::isVisible() const
{
    return m_window && m_window->isVisible();
}

void VMLogger::clearText()
{
    if (m_textView)
        m_textView->clear();
}

QString VMLogger::convention(const QString& message, const char* operation, int line)
{
    // One arg() call, so that a "%1" inside the message is never filled in by a later one.
    return QStringLiteral("'%1' in %2 line %3")
        .arg(message, QString::fromUtf8(operation), QString::number(line));
}

QString VMLogger::conventionWithStatus(const QString& message, qint64 status, const char* operation, int line)
{
    return QStringLiteral("'%1': %2 in %3 line %4")
        .arg(message, QString::number(status), QString::fromUtf8(operation), QString::number(line));
}
