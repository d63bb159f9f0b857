#pragma once

#include "platform/Error.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPointer>

#include <functional>

class QCloseEvent;
class QLabel;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace widgets {

// An alert: a message, an informative text, up to three (or more) buttons and an icon. The first button
// answers 1000, the second 1001, the third 1002. A button with an action runs the action and leaves the
// alert open. Shown as a window-modal sheet with a completion handler, or run application-modal; either
// way it stays above the application's main window (keepAboveMainWindow, Windows.h).
// Only its buttons end it: it has no close control, the window manager's close request is ignored, and
// Escape presses the button titled "Cancel" (when there is none, Escape does nothing). A handler therefore
// only ever sees a button's response code. When the application itself closes the alert (close(), or
// closing every window as it quits), the handler is not called and runModal answers ModalResponseAbort.
// The message and the informative text are shown literally, as plain text, whatever they hold, and within
// the bound of widgets::shownText (PlainText.h).
class Alert : public QDialog
{
    Q_OBJECT
public:
    static constexpr int FirstButtonReturn = 1000;
    static constexpr int SecondButtonReturn = 1001;
    static constexpr int ThirdButtonReturn = 1002;
    static constexpr int ModalResponseStop = -1000;
    static constexpr int ModalResponseAbort = -1001;

    enum class Style { Warning, Informational, Critical };

    explicit Alert(QWidget* parent = nullptr);
    // The platform's standard alert for an error: its description as message, its failure reason as
    // informative text, one "OK" button.
    static Alert* fromError(const platform::Error& error, QWidget* parent = nullptr);

    void setMessageText(const QString& text);
    QString messageText() const;
    void setInformativeText(const QString& text);
    QString informativeText() const;
    void setAlertStyle(Style style);
    void setIcon(const QIcon& icon);
    QIcon icon() const { return m_icon; }

    // Adds a button and answers its index (0 for the first).
    int addButton(const QString& title);
    // The button runs the action instead of ending the alert.
    void setButtonAction(int index, std::function<void()> action);
    QList<QPushButton*> buttons() const { return m_buttons; }
    QStringList buttonTitles() const;

    // Window-modal on the window (application-modal when it is null); the handler gets the response
    // code when a button ends the alert, and the alert deletes itself afterwards.
    void beginSheetModal(QWidget* window, std::function<void(int)> handler);
    // Application-modal; answers the response code.
    int runModal();

    // Presses the button at index as a user would (tests, keyboard shortcuts).
    void pressButton(int index);
    // The alerts on screen now, oldest first.
    static QList<Alert*> visibleAlerts();

    // Escape: presses the "Cancel" button, if any.
    void reject() override;
    // Ends the alert with the response code (a button without an action calls it).
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buttonPressed(int index);

    QLabel* m_iconLabel = nullptr;
    QLabel* m_messageLabel = nullptr;
    QLabel* m_informativeLabel = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    QList<QPushButton*> m_buttons;
    QList<std::function<void()>> m_actions;
    QIcon m_icon;
    std::function<void(int)> m_handler;
    bool m_ending = false;
};

} // namespace widgets
