#include "app/VMLogWindow.h"

#include "platform/SystemLog.h"
#include "widgets/Appearance.h"
#include "widgets/UiLoader.h"
#include "widgets/Windows.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QWidget>

namespace {
VMLogWindow* theWindow = nullptr;
} // namespace

VMLogWindow* VMLogWindow::attach()
{
    if (!theWindow) {
        theWindow = new VMLogWindow; // lives to the end of the process, like the logger
        if (theWindow->m_window)
            VMLogger::sharedLogger()->setView(theWindow);
    }
    return theWindow;
}

VMLogWindow* VMLogWindow::attached()
{
    return theWindow;
}

VMLogWindow::VMLogWindow()
{
    QWidget* panel = widgets::UiLoader::load(QStringLiteral("VMLogger"));
    if (!panel) {
        platform::SystemLog::write(QStringLiteral("Couldn't instantiate 'VMLogger.nib' nib"));
        return;
    }
    m_window = panel;
    panel->setWindowFlags(Qt::Tool);
    widgets::Appearance::setDark(panel);
    m_textView = widgets::outlet<QPlainTextEdit>(panel, "textView");
    // Every line ends with a line feed: the document's last block is the empty one after the last line. A
    // document whose blocks are bounded keeps no undo history either (which would hold a second copy of
    // every line), and the plain-text layout lets the oldest block go without laying out the rest again,
    // which a rich-text view does for every new line once the log is full.
    if (m_textView)
        m_textView->document()->setMaximumBlockCount(MaximumLines + 1);
    if (auto* clearButton = widgets::outlet<QPushButton>(panel, "clearButton"))
        QObject::connect(clearButton, &QPushButton::clicked, this, [this] { clear(); });
}

QColor VMLogWindow::colorForKind(VMLogger::Kind kind, const QPalette& palette)
{
    switch (kind) {
    case VMLogger::Kind::Error:
        return QColor::fromRgbF(1.0f, 0.0f, 0.0f);
    case VMLogger::Kind::Warning:
        return QColor::fromRgbF(1.0f, 0.5f, 0.0f);
    case VMLogger::Kind::Message:
        break;
    }
    // Black text would not read on the dark log; red and orange read on both.
    if (palette.color(QPalette::Base).lightness() < 128)
        return QColor::fromRgbF(1.0f, 1.0f, 1.0f);
    return QColor::fromRgbF(0.0f, 0.0f, 0.0f);
}

void VMLogWindow::appendLine(VMLogger::Kind kind, const QString& line)
{
    if (!m_textView)
        return;
    QTextCharFormat format;
    format.setFont(QFont(QStringLiteral("Helvetica"), 14));
    format.setFontFamilies({QStringLiteral("Helvetica")});
    format.setFontPointSize(14);
    format.setForeground(colorForKind(kind, m_textView->palette()));
    QTextCursor cursor(m_textView->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertText(line, format);
    cursor.endEditBlock();
}

bool VMLogWindow::isVisible() const
{
    return m_window && m_window->isVisible();
}

void VMLogWindow::show()
{
    widgets::orderFront(m_window);
}

void VMLogWindow::hide()
{
    if (m_window)
        m_window->hide();
}

void VMLogWindow::clear()
{
    if (m_textView)
        m_textView->clear();
}

QString VMLogWindow::text() const
{
    return m_textView ? m_textView->toPlainText() : QString();
}
