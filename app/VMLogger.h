#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QTextEdit>
#include <QWidget>

// The application's log: a panel with a rich-text view that every message is appended to, with a time
// stamp and the colour of its kind; while the panel is hidden each line also goes to the system log.
// The class operations may be called from any thread; the work happens on the main thread.
class VMLogger : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Message, Error, Warning };

    static VMLogger* sharedLogger();

    static void logMessage(const QString& text);
    static void logError(const QString& text);
    static void logWarning(const QString& text);

    // The same, on this logger; instance calls from another thread are queued without waiting.
    void logMessageText(const QString& text);
    void logErrorText(const QString& text);
    void logWarningText(const QString& text);

    void show();
    void hide();
    bool isVisible() const;
    void clearText();

    QWidget* window() const { return m_window; }
    QTextEdit* textView() const { return m_textView; }

    static QColor colorForKind(Kind kind);
    static QString systemLogPrefix(Kind kind);

    // "'message' in -[Class selector] line N", the form of nearly every log line.
    static QString convention(const QString& message, const char* operation, int line);
    // "'message': status in -[Class selector] line N", for operating-system statuses.
    static QString conventionWithStatus(const QString& message, qint64 status, const char* operation,
                                        int line);

private:
    VMLogger();
    void append(Kind kind, const QString& text);
    void dispatch(Kind kind, const QString& text);

    QPointer<QWidget> m_window;
    QPointer<QTextEdit> m_textView;
};

// The logging convention at a call site: the operation is written as the original names it, for example
// "-[FWInstallManager updateWithConfigData:]"; the line is the call's own.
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

#include "app/FWPreferences.h"
