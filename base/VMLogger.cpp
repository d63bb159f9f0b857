/*
 * Turns log calls into single time-stamped lines and sends them to the attached view, the system
 * log or both. The static and the instance entry points all lead to dispatch(), which runs
 * append() directly or hands it to the main thread. The view pointer has no lock and relies on
 * that hand-over; the one mutex covers only the creation of the logger. An attached view gets each
 * line even while hidden, so a window opened later has the earlier entries.
 */
#include "base/VMLogger.h"

#include "platform/MainThread.h"
#include "platform/StandardStreams.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <mutex>

namespace {
std::mutex loggerCreationLock;
VMLogger* theLogger = nullptr;
} // namespace

VMLogger* VMLogger::sharedLogger()
{
    std::lock_guard<std::mutex> lock(loggerCreationLock);
    if (!theLogger)
        theLogger = new VMLogger; // lives to the end of the process
    return theLogger;
}

VMLogger::VMLogger()
{
    // Runs inside sharedLogger() while loggerCreationLock is held. Code called from here must not
    // use the static log calls: they would lock the same non-recursive mutex again on this thread.
    platform::StandardStreams::mute();
}

void VMLogger::dispatch(Kind kind, const QString& text)
{
    // Without an application object there is no main thread to hand the entry to (command-line tools and
    // the fuzzer): it goes to the system log at once.
    if (platform::isMainThread() || !QCoreApplication::instance()) {
        append(kind, text);
        return;
    }
    // The text is captured by value, since the caller does not wait and its string may be gone by
    // then; the bare this holds because the logger is not destroyed. The time stamp is made in
    // append(), so it tells when the entry was written, not when it was logged.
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

QString VMLogger::systemLogLine(Kind kind, const QString& line)
{
    switch (kind) {
    case Kind::Error:
        return QStringLiteral("Error: ") + line;
    case Kind::Warning:
        return QStringLiteral("Warning: ") + line;
    case Kind::Message:
        break;
    }
    return QStringLiteral("Message: ") + line;
}

namespace {

bool needsEscape(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
}

QString escaped(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    case u'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    const bool byte = c.unicode() < 0x100;
    return (byte ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
           QString::number(uint(c.unicode()), 16).rightJustified(byte ? 2 : 4, QLatin1Char('0'));
}

} // namespace

QString VMLogger::escapedText(const QString& text)
{
    // A text with nothing to escape is returned as it is, sharing its data. As backslashes are not
    // doubled, a real line feed and a backslash followed by "n" look alike in the log.
    if (std::none_of(text.cbegin(), text.cend(), needsEscape))
        return text;
    QString result;
    result.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (needsEscape(c))
            result += escaped(c);
        else
            result += c;
    }
    return result;
}

void VMLogger::append(Kind kind, const QString& text)
{
    if (text.isEmpty())
        return;
    // The fixed "+0000" below is true only because the time is taken in UTC.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The line feed at the end is the only one the line holds: the view and the system log get the same.
    const QString line = QStringLiteral("\u2022 ") + stamp + QStringLiteral(" +0000: ") + escapedText(text) +
                         QLatin1Char('\n');
    // Read before appendLine(), so that a view that opens itself on a new line does not keep this
    // entry out of the system log.
    const bool shown = isVisible();
    if (m_view)
        m_view->appendLine(kind, line);
    if (!shown)
        platform::SystemLog::write(systemLogLine(kind, line));
}

void VMLogger::show()
{
    if (m_view)
        m_view->show();
}

void VMLogger::hide()
{
    if (m_view)
        m_view->hide();
}

bool VMLogger::isVisible() const
{
    return m_view && m_view->isVisible();
}

void VMLogger::clearText()
{
    if (m_view)
        m_view->clear();
}

void VMLogger::setView(View* view)
{
    m_view = view;
}

QString VMLogger::convention(const QString& message, const char* operation, int line)
{
    // Concatenated, not filled in with arg(): the message is outside text, and a "%1" inside it must
    // stay as it is.
    return QLatin1Char('\'') + message + QStringLiteral("' in ") + QString::fromUtf8(operation) +
           QStringLiteral(" line ") + QString::number(line);
}

QString VMLogger::conventionWithStatus(const QString& message, qint64 status, const char* operation, int line)
{
    return QLatin1Char('\'') + message + QStringLiteral("': ") + QString::number(status) +
           QStringLiteral(" in ") + QString::fromUtf8(operation) + QStringLiteral(" line ") +
           QString::number(line);
}
