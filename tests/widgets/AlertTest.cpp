/*
 * Checks what may end an alert, run as a sheet over a window or as a blocking modal dialog.
 * Answers number the buttons from 1000 in the order they were added, and both ways of running go
 * through the same table of button titles. Escape acts only through a button titled exactly
 * Cancel, a close request from the window manager is refused, and a close made by the application
 * ends the alert without a button's answer. A sheet deletes itself through a deferred delete, so
 * the sheet tests hold raw pointers and flush that event by hand, while a modal alert belongs to
 * its test.
 */
#include "widgets/Alert.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using widgets::Alert;

struct EscapeCase
{
    const char* name;
    QStringList titles;
    // 1000 plus the position of the Cancel button: as the third title it has index 2 and answers
    // 1002.
    std::optional<int> escapeAnswer; // none: Escape leaves the alert open
};

const std::vector<EscapeCase>& escapeCases()
{
    static const std::vector<EscapeCase> cases = {
        {"OK, Cancel", {QStringLiteral("OK"), QStringLiteral("Cancel")}, 1001},
        {"Cancel first", {QStringLiteral("Cancel"), QStringLiteral("Install")}, 1000},
        {"Cancel third", {QStringLiteral("Delete"), QStringLiteral("Keep"), QStringLiteral("Cancel")}, 1002},
        {"no Cancel", {QStringLiteral("OK"), QStringLiteral("Not Now")}, std::nullopt},
        {"one OK only", {QStringLiteral("OK")}, std::nullopt},
        {"Cancel only inside a longer title",
         {QStringLiteral("Cancel Download"), QStringLiteral("OK")},
         std::nullopt},
    };
    return cases;
}

// The sheet tests leave deletion to the sheet itself; any other caller has to own the returned
// alert.
Alert* makeAlert(const QStringList& titles)
{
    auto* alert = new Alert;
    alert->setMessageText(QStringLiteral("Question"));
    for (const QString& title : titles)
        alert->addButton(title);
    return alert;
}

// Escape reaches the alert the way a key press does: at the focused button, which leaves it to the dialog.
void pressEscape(Alert* alert)
{
    // Without a focused child the first button gets the key, so the alert must have at least one
    // button.
    QWidget* target = alert->focusWidget() ? alert->focusWidget() : alert->buttons().first();
    QTest::keyClick(target, Qt::Key_Escape);
}

// A close request as the window manager's arrives: a spontaneous close event at the native window.
void requestClose(Alert* alert)
{
    // The native window exists only once the alert has been shown. A failed assertion leaves just
    // this helper, and the calling test goes on.
    ASSERT_NE(alert->windowHandle(), nullptr);
    QCloseEvent event;
    // Qt marks events from the window system as spontaneous, and this sets that mark by hand.
    // Without it the event would look like a close() made in code, which does end an alert.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::sendEvent(alert->windowHandle(), &event);
    EXPECT_FALSE(event.isAccepted());
}

void expectNoCloseControl(Alert* alert)
{
    const Qt::WindowFlags flags = alert->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    ASSERT_NE(alert->windowHandle(), nullptr);
    // The native window's flags are checked too, since they are what the platform sees.
    EXPECT_FALSE(alert->windowHandle()->flags() & Qt::WindowCloseButtonHint);
}

} // namespace

TEST(Alert, SheetEndsOnlyThroughItsButtons)
{
    for (const EscapeCase& c : escapeCases()) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(300, 200);
        window.show();
        Alert* alert = makeAlert(c.titles);
        // Turns null when the sheet is deleted, so the deletion can be checked without touching
        // freed memory.
        QPointer<Alert> guard(alert);
        QList<int> answers;
        alert->beginSheetModal(&window, [&](int code) { answers << code; });
        ASSERT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowType(), Qt::Sheet); // a dialog to the window manager, not a utility window
        expectNoCloseControl(alert);

        requestClose(alert);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_TRUE(answers.isEmpty());

        pressEscape(alert);
        if (c.escapeAnswer) {
            // Compared right after the key press, so the handler has to be called before
            // pressEscape returns.
            EXPECT_EQ(answers, QList<int>{*c.escapeAnswer});
            EXPECT_FALSE(alert->isVisible());
        } else {
            EXPECT_TRUE(answers.isEmpty());
            ASSERT_TRUE(alert->isVisible());
            alert->pressButton(0);
            EXPECT_EQ(answers, QList<int>{1000});
        }
        // No event loop runs here, so the pending deletion is carried out explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(guard.isNull()); // a sheet deletes itself when it ends
        // Checked after the deletion, so a second answer given while the sheet goes away would be
        // noticed.
        EXPECT_EQ(answers.size(), 1);
    }
}

TEST(Alert, ModalRunEndsOnlyThroughItsButtons)
{
    for (const EscapeCase& c : escapeCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Alert> alert(makeAlert(c.titles));
        bool openAfterClose = false;
        bool openAfterEscape = false;
        // runModal blocks, so the steps are queued beforehand and run inside its event loop. They
        // only note what they saw, and the comparison follows after the run.
        QTimer::singleShot(0, alert.get(), [&] {
            expectNoCloseControl(alert.get());
            requestClose(alert.get());
            openAfterClose = alert->isVisible();
            pressEscape(alert.get());
            openAfterEscape = alert->isVisible();
            if (openAfterEscape)
                alert->pressButton(0);
        });
        // Fails a run that nothing ended instead of hanging.
        QTimer::singleShot(5000, alert.get(), [&] { alert->done(-1); });
        const int answer = alert->runModal();
        EXPECT_EQ(alert->windowType(), Qt::Dialog);
        EXPECT_TRUE(openAfterClose);
        // For OK and Cancel, Escape closes the alert with 1001; for a lone OK it stays open and
        // the pressed first button gives 1000.
        EXPECT_EQ(openAfterEscape, !c.escapeAnswer.has_value());
        EXPECT_EQ(answer, c.escapeAnswer.value_or(1000));
    }
}

// A button with an action of its own runs that action instead of ending the alert, and Escape must
// treat it the same way.
TEST(Alert, EscapeRunsTheCancelButtonsActionAndStaysOpen)
{
    QWidget window;
    window.show();
    Alert* alert = makeAlert({QStringLiteral("Cancel"), QStringLiteral("OK")});
    int actions = 0;
    alert->setButtonAction(0, [&] { ++actions; });
    QList<int> answers;
    alert->beginSheetModal(&window, [&](int code) { answers << code; });
    pressEscape(alert);
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(answers.isEmpty());
    alert->pressButton(1);
    EXPECT_EQ(answers, QList<int>{1001});
}

// Quitting closes every window and stops when one refuses; an alert must not keep the application running.
TEST(Alert, TheApplicationClosingItsWindowsEndsAnAlertWithoutAnAnswer)
{
    QWidget window;
    window.show();
    Alert* sheet = makeAlert({QStringLiteral("OK"), QStringLiteral("Cancel")});
    QPointer<Alert> guard(sheet);
    QList<int> answers;
    sheet->beginSheetModal(&window, [&](int code) { answers << code; });
    ASSERT_TRUE(sheet->isVisible());
    QApplication::closeAllWindows();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(sheet->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(answers.isEmpty());

    Alert modal;
    modal.addButton(QStringLiteral("OK"));
    bool closed = false;
    // Unlike the spontaneous event of requestClose, close() in code is accepted, and the blocked
    // run returns the abort response.
    QTimer::singleShot(0, &modal, [&] { closed = modal.close(); });
    QTimer::singleShot(5000, &modal, [&] { modal.done(0); }); // fails instead of hanging
    EXPECT_EQ(modal.runModal(), Alert::ModalResponseAbort);
    EXPECT_TRUE(closed);
}
