#pragma once

// Alerts on screen in the row tests: read, answered, and closed between tests.
#include "tests/common/TestEnvironment.h"
#include "widgets/Alert.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace fwtest {

inline QStringList alertMessages()
{
    QStringList messages;
    for (widgets::Alert* alert : widgets::Alert::visibleAlerts())
        messages.append(alert->messageText());
    return messages;
}

inline widgets::Alert* alertWithMessage(const QString& message)
{
    for (widgets::Alert* alert : widgets::Alert::visibleAlerts())
        if (alert->messageText() == message)
            return alert;
    return nullptr;
}

inline bool waitForAlert(const QString& message, int timeoutMs = 20000)
{
    return waitUntil([&] { return alertWithMessage(message) != nullptr; }, timeoutMs);
}

// Presses the button of the title on the alert and lets it go.
inline void answerAlert(widgets::Alert* alert, const QString& buttonTitle)
{
    ASSERT_NE(alert, nullptr);
    const int index = int(alert->buttonTitles().indexOf(buttonTitle));
    ASSERT_GE(index, 0) << buttonTitle.toStdString();
    alert->pressButton(index);
    pump(20);
}

// Ends every alert still on screen, so that tests stay independent of each other.
inline void closeAlerts()
{
    for (int round = 0; round < 10 && !widgets::Alert::visibleAlerts().isEmpty(); ++round) {
        for (widgets::Alert* alert : widgets::Alert::visibleAlerts()) {
            const QStringList titles = alert->buttonTitles();
            const int cancel = int(titles.indexOf(QStringLiteral("Cancel")));
            alert->pressButton(cancel >= 0 ? cancel : 0);
        }
        pump(20);
    }
}

} // namespace fwtest
