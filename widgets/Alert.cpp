#include "widgets/Alert.h"

#include "widgets/PlainText.h"
#include "widgets/Windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace widgets {

Alert::Alert(QWidget* parent) : QDialog(parent)
{
    // A title bar without a close button (and without the system menu that would offer "Close"): only
    // the alert's own buttons end it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QString());
    auto* outer = new QHBoxLayout(this);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setAlignment(Qt::AlignTop);
    outer->addWidget(m_iconLabel);
    auto* column = new QVBoxLayout;
    outer->addLayout(column);
    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("messageText"));
    // Alerts carry titles, addresses and servers' errors: shown literally, never as rich text.
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setWordWrap(true);
    QFont bold = m_messageLabel->font();
    bold.setBold(true);
    m_messageLabel->setFont(bold);
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_messageLabel);
    m_informativeLabel = new QLabel(this);
    m_informativeLabel->setObjectName(QStringLiteral("informativeText"));
    m_informativeLabel->setTextFormat(Qt::PlainText);
    m_informativeLabel->setWordWrap(true);
    m_informativeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_informativeLabel->hide();
    column->addWidget(m_informativeLabel);
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->addStretch();
    column->addLayout(m_buttonRow);
    setMinimumWidth(380);
    setAlertStyle(Style::Warning);
}

Alert* Alert::fromError(const platform::Error& error, QWidget* parent)
{
    auto* alert = new Alert(parent);
    alert->setAlertStyle(Style::Critical);
    alert->setMessageText(error.description());
    alert->setInformativeText(error.localizedFailureReason);
    alert->addButton(QStringLiteral("OK"));
    return alert;
}

void Alert::setMessageText(const QString& text)
{
    const QString shown = shownText(text);
    m_messageLabel->setText(shown);
    m_messageLabel->setAccessibleName(shown);
    // The message is the alert's title: its window has none of its own.
    setAccessibleName(shown);
}

QString Alert::messageText() const
{
    return m_messageLabel->text();
}

void Alert::setInformativeText(const QString& text)
{
    const QString shown = shownText(text);
    m_informativeLabel->setText(shown);
    m_informativeLabel->setAccessibleName(shown);
    m_informativeLabel->setVisible(!text.isEmpty());
}

QString Alert::informativeText() const
{
    return m_informativeLabel->text();
}

void Alert::setAlertStyle(Style style)
{
    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxWarning;
    if (style == Style::Informational)
        pixmap = QStyle::SP_MessageBoxInformation;
    else if (style == Style::Critical)
        pixmap = QStyle::SP_MessageBoxCritical;
    setIcon(QApplication::style()->standardIcon(pixmap));
}

void Alert::setIcon(const QIcon& icon)
{
    m_icon = icon;
    m_iconLabel->setPixmap(icon.pixmap(48, 48));
}

int Alert::addButton(const QString& title)
{
    const int index = int(m_buttons.size());
    auto* button = new QPushButton(title, this);
    button->setAccessibleName(title);
    button->setAutoDefault(index == 0);
    button->setDefault(index == 0);
    // The platform lays out buttons right to left: the first is the rightmost.
    m_buttonRow->insertWidget(1, button);
    connect(button, &QPushButton::clicked, this, [this, index] { buttonPressed(index); });
    m_buttons.append(button);
    m_actions.append(std::function<void()>());
    return index;
}

void Alert::setButtonAction(int index, std::function<void()> action)
{
    if (index >= 0 && index < m_actions.size())
        m_actions[index] = std::move(action);
}

QStringList Alert::buttonTitles() const
{
    QStringList titles;
    for (QPushButton* b : m_buttons)
        titles.append(b->text());
    return titles;
}

void Alert::buttonPressed(int index)
{
    if (index < m_actions.size() && m_actions[index]) {
        m_actions[index]();
        return;
    }
    done(FirstButtonReturn + index);
}

void Alert::pressButton(int index)
{
    if (index >= 0 && index < m_buttons.size())
        buttonPressed(index);
}

void Alert::reject()
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i]->text() == QLatin1String("Cancel")) {
            pressButton(i);
            return;
        }
    }
}

void Alert::done(int result)
{
    QPointer<Alert> self(this); // a handler may delete the alert
    m_ending = true;
    QDialog::done(result);
    if (self)
        m_ending = false;
}

void Alert::closeEvent(QCloseEvent* event)
{
    // QDialog would turn any close into reject() and answer 0, which no caller expects.
    if (m_ending || !isVisible()) {
        event->accept();
        return;
    }
    // The window manager's close request (its close control or shortcut) is ignored.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    // The application closes its windows, above all when it quits (refusing would stop the quit): the
    // alert goes without an answer to its handler, and a modal run ends with "abort".
    setResult(ModalResponseAbort);
    m_handler = nullptr;
    event->accept();
}

void Alert::beginSheetModal(QWidget* window, std::function<void(int)> handler)
{
    if (m_buttons.isEmpty())
        addButton(QStringLiteral("OK"));
    m_handler = std::move(handler);
    if (window) {
        // Keep the hints, change only the type: Qt::Sheet | Qt::Dialog would make a drawer, which the
        // X11 platform maps to a utility window instead of a dialog.
        setParent(window, (windowFlags() & ~Qt::WindowType_Mask) | Qt::Sheet);
        setWindowModality(Qt::WindowModal);
    } else {
        setWindowModality(Qt::ApplicationModal);
    }
    keepAboveMainWindow(this);
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QDialog::finished, this, [this](int result) {
        auto handler = std::move(m_handler);
        m_handler = nullptr;
        if (handler)
            handler(result);
    });
    open();
}

int Alert::runModal()
{
    if (m_buttons.isEmpty())
        addButton(QStringLiteral("OK"));
    setWindowModality(Qt::ApplicationModal);
    keepAboveMainWindow(this);
    return exec();
}

QList<Alert*> Alert::visibleAlerts()
{
    QList<Alert*> result;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<Alert*>(w); a && a->isVisible())
            result.append(a);
    // A sheet is a child of its window, not a top-level widget of its own.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* a = qobject_cast<Alert*>(w); a && a->isVisible() && !result.contains(a))
            result.append(a);
    return result;
}

} // namespace widgets
