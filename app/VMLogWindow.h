#pragma once

#include "base/VMLogger.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

// The log window: a dark panel from the interface resource "VMLogger" with a text view that every entry
// is appended to in Helvetica 14 and the colour of its kind, and a button that clears it. It is the logger's
// view for the whole run. It keeps the last MaximumLines lines, also while hidden: older ones go, and the
// memory they took with them.
class VMLogWindow : public QObject, public VMLogger::View
{
    Q_OBJECT
public:
    // Creates the window once and attaches it to the shared logger (main thread, after the application
    // object). A resource that cannot be loaded is reported to the system log; the logger then has no
    // window and every entry goes to the system log.
    static VMLogWindow* attach();
    static VMLogWindow* attached();

    void appendLine(VMLogger::Kind kind, const QString& line) override;
    bool isVisible() const override;
    void show() override;
    void hide() override;
    void clear() override;
    QString text() const override;

    QWidget* window() const { return m_window; }
    QPlainTextEdit* textView() const { return m_textView; }

    static constexpr int MaximumLines = 10000;

    // Messages black, errors red, warnings orange; messages are white on a view of the palette whose base
    // is dark, as the log window's is (it has the application's dark appearance).
    static QColor colorForKind(VMLogger::Kind kind, const QPalette& palette);

private:
    VMLogWindow();

    QPointer<QWidget> m_window;
    QPointer<QPlainTextEdit> m_textView;
};
