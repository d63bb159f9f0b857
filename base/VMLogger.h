#pragma once

#include <QString>

// The application's log. Every message goes through the class operations below, from any thread; the
// work happens on the main thread. Each entry becomes one line "• <UTC date>: <text>" in the log's view
// (the log window, which the interface layer attaches at start-up) and, while that view is not on
// screen or when there is none, also goes to the system log. Texts carry names from outside (files,
// products, tool output): their control characters are written out (escapedText), so that an entry is
// always exactly one line, the same in the view and in the system log.
//
// This header carries no widget, so that the catalogue model, the engine and the platform layer log
// without the interface library.
class VMLogger
{
public:
    enum class Kind { Message, Error, Warning };

    // What shows the log: the log window. Called on the main thread only.
    class View
    {
    public:
        virtual ~View() = default;
        // Appends one complete line (it ends with a line feed) in the colour of its kind.
        virtual void appendLine(Kind kind, const QString& line) = 0;
        virtual bool isVisible() const = 0;
        virtual void show() = 0;
        virtual void hide() = 0;
        virtual void clear() = 0;
        // The whole text of the log.
        virtual QString text() const = 0;
    };

    // The one logger, created under a lock on first use and never destroyed. Creating it mutes the
    // process's standard output and error streams.
    static VMLogger* sharedLogger();

    // From any thread; a caller off the main thread never waits. Empty texts are dropped.
    static void logMessage(const QString& text);
    static void logError(const QString& text);
    static void logWarning(const QString& text);

    // The same, on this logger.
    void logMessageText(const QString& text);
    void logErrorText(const QString& text);
    void logWarningText(const QString& text);

    // The log window; main thread. Without a view the log is not shown and every entry goes to the
    // system log.
    void show();
    void hide();
    bool isVisible() const;
    void clearText();

    // Attaches the view that shows the log (main thread; the view outlives its attachment or detaches
    // itself with nullptr).
    void setView(View* view);
    View* view() const { return m_view; }

    // "Message: %@", "Error: %@", "Warning: %@" with the line in place of %@.
    static QString systemLogLine(Kind kind, const QString& line);
    // The text with each control character (C0, DEL, C1) and each line or paragraph separator written out
    // as \n, \r, \t, \xHH or \uHHHH; any other character, the backslash included, stays as it is.
    static QString escapedText(const QString& text);

    // "'message' in -[Class selector] line N", the form of nearly every log line.
    static QString convention(const QString& message, const char* operation, int line);
    // "'message': status in -[Class selector] line N", for operating-system statuses.
    static QString conventionWithStatus(const QString& message, qint64 status, const char* operation,
                                        int line);

private:
    VMLogger();
    void dispatch(Kind kind, const QString& text);
    void append(Kind kind, const QString& text);

    View* m_view = nullptr; // main thread only
};

// The logging convention at a call site: the operation is named in the keyword form of the catalogue's
// and engine's operations, for example "-[FWInstallManager updateWithConfigData:]"; the line is the
// call's own.
#define FW_LOG(message, operation)                                                                           \
    VMLogger::logMessage(VMLogger::convention((message), (operation), __LINE__))
#define FW_LOG_ERROR(message, operation)                                                                     \
    VMLogger::logError(VMLogger::convention((message), (operation), __LINE__))
#define FW_LOG_WARNING(message, operation)                                                                   \
    VMLogger::logWarning(VMLogger::convention((message), (operation), __LINE__))
#define FW_LOG_STATUS(message, status, operation)                                                            \
    VMLogger::logMessage(VMLogger::conventionWithStatus((message), (status), (operation), __LINE__))
#define FW_LOG_ERROR_STATUS(message, status, operation)                                                      \
    VMLogger::logError(VMLogger::conventionWithStatus((message), (status), (operation), __LINE__))
// Detailed messages: written only while the preference "FWPrefsUseExtendedLogging" is on, read at the call.
#define FW_LOG_EXTENDED(message, operation)                                                                  \
    do {                                                                                                     \
        if (FWPreferences::usesExtendedLoggingNow())                                                         \
            FW_LOG(message, operation);                                                                      \
    } while (0)

#include "base/FWPreferences.h"
