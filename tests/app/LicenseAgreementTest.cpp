// The licence agreement: checked after every catalogue reading, downloaded, shown in its panel until the
// user answers, and remembered once agreed to.
#include "app/AppDelegate.h"
#include "base/FWPreferences.h"
#include "platform/MainThread.h"
#include "tests/common/ItemsTestSupport.h"
#include "tests/common/TestEnvironment.h"
#include "tests/items/AlertTestSupport.h"
#include "widgets/Alert.h"
#include "window/FWInstallManager.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using namespace fwtest;

// Follows a licence agreement from the address in the install manager through download and panel
// to the stored address or the exit status. The panel runs its own event loop inside the call that
// shows it, so the answer has to be armed beforehand: a WhenReady timer then presses the button
// from within that loop. Just before the click the fixture copies what the panel shows into its
// fields, which the tests examine after the panel has closed. Agreements are small RTF documents
// built here, and the texts of earlier ones stay in the panel below the newest during a test.
QByteArray agreement(const char* text)
{
    return QByteArray(
               "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}{\\colortbl;\\red255\\green0\\blue0;}\\f0\\fs24 ") +
           text + "\\par}";
}

// Runs the action once, as soon as the condition holds, checking every 10 ms from the event loop (also
// from the panel's own loop, which a test cannot wait in).
class WhenReady
{
public:
    // The connection captures this, so the object must stay where it is. Destroying it before the
    // condition holds takes the timer along and cancels the action.
    WhenReady(std::function<bool()> condition, std::function<void()> action)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this, condition = std::move(condition), action = std::move(action)] {
                             if (!condition())
                                 return;
                             // Stopped before the action, so that no later tick repeats it, even
                             // when the action waits in an event loop of its own.
                             m_timer.stop();
                             action();
                         });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

class LicenseAgreement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Records the status instead of ending the test process. The handler captures this and is
        // taken back in TearDown before the fixture goes.
        AppDelegate::setExitHandler([this](int status) { m_exitStatus = status; });
        m_sandbox.serve(QStringLiteral("/eula-1.rtf"), agreement("First agreement"));
        m_sandbox.serve(QStringLiteral("/eula-2.rtf"), agreement("Second agreement"));
    }
    void TearDown() override
    {
        AppDelegate::setExitHandler(nullptr);
        // The manager is shared and outlives the fixture, so the address must not reach the next
        // test.
        FWInstallManager::sharedInstallManager()->setLicenseAgreementURL(QString());
        closeAlerts();
    }

    // The address of the agreement last agreed to, or an empty string when there is none.
    static QString stored()
    {
        return FWPreferences::sharedPreferences()
            ->propertyForKey(FWPreferences::LicenseAgreementURLKey)
            .toString();
    }
    QPushButton* button(const char* name) const
    {
        // findChild gives null for an unknown object name and the caller clicks the result
        // unchecked, so the name has to match the panel's button exactly.
        return m_delegate.licenseAgreementWindow()->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Clicks the button once the panel is up (the panel runs its own event loop), noting when that was.
    void answerWhenShown(const char* name)
    {
        // Clears the time of an earlier panel; a test waiting for a value would otherwise be
        // satisfied at once by the old one.
        m_shownAfterMs.reset();
        m_clock.start();
        // Replaces an answer that is still waiting. It must not be called from within the answer's
        // own action, as that would destroy the object being run.
        m_answer = std::make_unique<WhenReady>(
            [this] { return m_delegate.isShowingLicenseAgreement(); },
            [this, name] {
                // Counted from arming the answer, so it includes the download as well as the delay
                // before the panel.
                m_shownAfterMs = m_clock.elapsed();
                m_shownText = m_delegate.licenseAgreementTextView()->toPlainText();
                m_storedWhileShown = stored();
                // The whole layout, as scrolling to the end needs it.
                m_shownHeight = m_delegate.licenseAgreementTextView()->document()->size().height();
                button(name)->click();
            });
    }
    // The catalogue named the address; the check runs as after a catalogue reading.
    void catalogueReadWithAgreement(const QString& path)
    {
        FWInstallManager* manager = FWInstallManager::sharedInstallManager();
        // A null path means a catalogue that names no agreement; it becomes an empty address
        // rather than the address of the sandbox's root.
        manager->setLicenseAgreementURL(path.isNull() ? QString() : m_sandbox.urlString(path));
        m_delegate.configDataLoaded(manager);
    }

    ItemsSandbox m_sandbox;
    AppDelegate m_delegate;
    // Empty until the application asks to exit, which keeps "did not exit" apart from an exit with
    // status 0.
    std::optional<int> m_exitStatus;
    QElapsedTimer m_clock;
    std::optional<qint64> m_shownAfterMs;
    QString m_shownText;
    QString m_storedWhileShown;
    qreal m_shownHeight = 0;
    // Declared after the delegate and therefore destroyed before it, so a waiting timer cannot
    // reach a delegate that is gone.
    std::unique_ptr<WhenReady> m_answer;
    bool m_closedAndStillAsked = false;
};

TEST_F(LicenseAgreement, AgreeingStoresTheAddressAndTheSameAgreementIsNotAskedAgainADifferentOneIs)
{
    answerWhenShown("licenseAgreementAgreeButton");
    catalogueReadWithAgreement(QStringLiteral("/eula-1.rtf"));
    // Both parts are needed: the time is noted before the click, when the panel is still open, and
    // the address is looked at only after it has closed.
    ASSERT_TRUE(waitUntil(
        [&] { return m_shownAfterMs.has_value() && !m_delegate.isShowingLicenseAgreement(); }, 10000));
    // The second is scaled as the application's delays are: with a scale of 0.1 the panel may come
    // after 100 ms, but not sooner.
    EXPECT_GE(*m_shownAfterMs, qint64(1000 * platform::delayScale())) << "shown a second after the download";
    EXPECT_TRUE(m_shownText.contains(QStringLiteral("First agreement")));
    EXPECT_TRUE(m_storedWhileShown.isEmpty()) << "nothing is stored before the answer";
    EXPECT_EQ(stored(), m_sandbox.urlString(QStringLiteral("/eula-1.rtf")));
    EXPECT_FALSE(m_delegate.licenseAgreementWindow()->isVisible());
    EXPECT_FALSE(m_exitStatus.has_value());

    // The next reading of the same catalogue asks nothing and downloads nothing.
    const int requests = m_sandbox.requestCount(QStringLiteral("/eula-1.rtf"));
    m_shownAfterMs.reset();
    catalogueReadWithAgreement(QStringLiteral("/eula-1.rtf"));
    expectNothingFor(int(1500 * platform::delayScale()));
    EXPECT_FALSE(m_shownAfterMs.has_value());
    EXPECT_EQ(m_sandbox.requestCount(QStringLiteral("/eula-1.rtf")), requests);

    // A new agreement is asked again, before the earlier text.
    answerWhenShown("licenseAgreementAgreeButton");
    catalogueReadWithAgreement(QStringLiteral("/eula-2.rtf"));
    ASSERT_TRUE(waitUntil(
        [&] { return m_shownAfterMs.has_value() && !m_delegate.isShowingLicenseAgreement(); }, 10000));
    // indexOf gives -1 for a missing text, which would also pass as "before" the first agreement;
    // the check that follows, for at least 0, rules that out.
    EXPECT_LT(m_shownText.indexOf(QStringLiteral("Second agreement")),
              m_shownText.indexOf(QStringLiteral("First agreement")));
    EXPECT_GE(m_shownText.indexOf(QStringLiteral("Second agreement")), 0);
    EXPECT_EQ(stored(), m_sandbox.urlString(QStringLiteral("/eula-2.rtf")));
}

TEST_F(LicenseAgreement, DecliningEndsTheApplicationWithStatusOneAndStoresNothing)
{
    // Closing the panel through the window manager answers nothing; Disagree does.
    const WhenReady close([this] { return m_delegate.isShowingLicenseAgreement(); },
                          [this] {
                              // This timer was started before the one that presses Disagree, with
                              // the same interval, so the close is due first and meets a panel
                              // that is still unanswered.
                              m_delegate.licenseAgreementWindow()->close();
                              // Noted straight after the close. The flag starts as false, so the
                              // test also fails if the close was never tried.
                              m_closedAndStillAsked = m_delegate.isShowingLicenseAgreement() &&
                                                      m_delegate.licenseAgreementWindow()->isVisible();
                          });
    answerWhenShown("licenseAgreementDontAgreeButton");
    catalogueReadWithAgreement(QStringLiteral("/eula-1.rtf"));
    // The wait is for the exit handler and not for the panel, since the status is what declining
    // has to produce.
    ASSERT_TRUE(waitUntil([&] { return m_exitStatus.has_value(); }, 10000));
    EXPECT_EQ(*m_exitStatus, 1);
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(m_closedAndStillAsked);
}

TEST_F(LicenseAgreement, NoAddressNoDataAndFailedDownloads)
{
    catalogueReadWithAgreement(QString());
    // Called directly without data, the method logs a line and returns; no answer is armed here,
    // so a panel would stay open.
    m_delegate.showLicenseAgreement(std::nullopt);
    EXPECT_TRUE(logContains(QStringLiteral("No rtfData")));

    // The application's own check fails silently; a user's request says so.
    FWInstallManager::sharedInstallManager()->setLicenseAgreementURL(
        QStringLiteral("http://127.0.0.1:1/eula.rtf"));
    // The check as it runs after a catalogue reading, with nobody having asked for the agreement:
    // a refused connection must bring up no alert.
    m_delegate.configDataLoaded(FWInstallManager::sharedInstallManager());
    expectNothingFor(500);
    EXPECT_TRUE(widgets::Alert::visibleAlerts().isEmpty());

    QPushButton request;
    QString message;
    // Armed before the request, so that the alert is read and dismissed from the event loop as
    // soon as it is visible.
    const WhenReady answer([] { return !widgets::Alert::visibleAlerts().isEmpty(); },
                           [&message] {
                               widgets::Alert* alert = widgets::Alert::visibleAlerts().first();
                               // Heading and explanation are joined so that one comparison covers
                               // both. The slash also keeps the message from being empty, which is
                               // what the wait below looks for.
                               message = alert->messageText() + QLatin1Char('/') + alert->informativeText();
                               alert->pressButton(0);
                           });
    m_delegate.downloadAndShowLicenseAgreement(&request);
    ASSERT_TRUE(waitUntil([&] { return !message.isEmpty(); }, 10000));
    EXPECT_EQ(message,
              QStringLiteral("Download Failed/Error downloading the license agreement, please wait a few "
                             "minutes and try again"));
    EXPECT_FALSE(m_exitStatus.has_value());
}

// The server's error page is no agreement: an answer outside 2xx is a failed download, and the alert of a
// user's request goes once it has been answered.
TEST_F(LicenseAgreement, AnErrorAnswerIsAFailedDownloadThatShowsAndStoresNothing)
{
    const QString path = QStringLiteral("/eula-missing.rtf");
    // Both rounds use the same path, and neither may leave anything stored for the next.
    for (const int status : {404, 500}) {
        SCOPED_TRACE(status);
        m_sandbox.serve(path, "<html><body><h1>Not Found</h1></body></html>", status);

        // The application's own check: the status in the log, nothing else.
        answerWhenShown("licenseAgreementAgreeButton");
        catalogueReadWithAgreement(path);
        // The status is part of the text looked for, so the line logged for 404 cannot satisfy the
        // round for 500.
        ASSERT_TRUE(waitUntil(
            [&] {
                return logContains(QStringLiteral("HTTP status %1 for %2")
                                       .arg(QString::number(status), m_sandbox.urlString(path)));
            },
            10000));
        // Half as long again as the delay before a panel. The answer armed above is still waiting,
        // so a panel shown by mistake would be noted in m_shownAfterMs and closed.
        expectNothingFor(int(1500 * platform::delayScale()));
        EXPECT_FALSE(m_shownAfterMs.has_value());
        EXPECT_TRUE(stored().isEmpty());
        EXPECT_TRUE(widgets::Alert::visibleAlerts().isEmpty());

        // A user's request says so.
        QString message;
        // A QPointer turns null when its object is deleted, which lets the test see the alert
        // being freed without touching it afterwards.
        QPointer<widgets::Alert> shownAlert;
        const WhenReady failed([] { return !widgets::Alert::visibleAlerts().isEmpty(); },
                               [&] {
                                   shownAlert = widgets::Alert::visibleAlerts().first();
                                   message = shownAlert->messageText() + QLatin1Char('/') +
                                             shownAlert->informativeText();
                                   shownAlert->pressButton(0);
                               });
        QPushButton request;
        m_delegate.downloadAndShowLicenseAgreement(&request);
        ASSERT_TRUE(waitUntil([&] { return !message.isEmpty(); }, 10000));
        EXPECT_EQ(message,
                  QStringLiteral("Download Failed/Error downloading the license agreement, please wait a few "
                                 "minutes and try again"));
        EXPECT_TRUE(waitUntil([&] { return shownAlert.isNull(); })) << "the answered alert is freed";
        // The answer armed at the start of the round has not been used up, so this covers the
        // user's request as well as the application's own check.
        EXPECT_FALSE(m_shownAfterMs.has_value());
        EXPECT_TRUE(stored().isEmpty());
    }

    // Once the address answers, its agreement is asked for and agreed to.
    m_sandbox.serve(path, agreement("Mended agreement"));
    // Takes the place of the answer left waiting by the last failed round and starts the clock
    // afresh.
    answerWhenShown("licenseAgreementAgreeButton");
    catalogueReadWithAgreement(path);
    ASSERT_TRUE(waitUntil(
        [&] { return m_shownAfterMs.has_value() && !m_delegate.isShowingLicenseAgreement(); }, 10000));
    EXPECT_TRUE(m_shownText.startsWith(QStringLiteral("Mended agreement")));
    EXPECT_EQ(stored(), m_sandbox.urlString(path));
}

TEST_F(LicenseAgreement, AnAgreementLargerThanItsBoundIsAFailedDownloadThatShowsAndStoresNothing)
{
    // Blanks after the document's last brace are read as text: they fill an agreement to a size.
    const auto ofSize = [](const char* text, qint64 size) {
        QByteArray rtf = agreement(text);
        // Pads the document to exactly the given size in bytes; size must not be smaller than the
        // document itself.
        return rtf + QByteArray(size - rtf.size(), ' ');
    };
    const qint64 bound = AppDelegate::MaximumLicenseAgreementSize;
    // One byte over the bound and exactly at it, which together show that the bound itself is
    // still accepted.
    m_sandbox.serve(QStringLiteral("/eula-large.rtf"), ofSize("Too large", bound + 1));
    m_sandbox.serve(QStringLiteral("/eula-bound.rtf"), ofSize("At the bound", bound));

    // The application's own check: the reason in the log, nothing else.
    answerWhenShown("licenseAgreementAgreeButton");
    catalogueReadWithAgreement(QStringLiteral("/eula-large.rtf"));
    ASSERT_TRUE(
        waitUntil([] { return logContains(QStringLiteral("resource exceeds maximum size")); }, 10000));
    expectNothingFor(int(1500 * platform::delayScale()));
    EXPECT_FALSE(m_shownAfterMs.has_value());
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(widgets::Alert::visibleAlerts().isEmpty());

    // A user's request says that the download failed.
    QString message;
    const WhenReady failed([] { return !widgets::Alert::visibleAlerts().isEmpty(); },
                           [&message] {
                               widgets::Alert* alert = widgets::Alert::visibleAlerts().first();
                               message = alert->messageText();
                               alert->pressButton(0);
                           });
    QPushButton request;
    m_delegate.downloadAndShowLicenseAgreement(&request);
    ASSERT_TRUE(waitUntil([&] { return !message.isEmpty(); }, 10000));
    EXPECT_EQ(message, QStringLiteral("Download Failed"));
    EXPECT_FALSE(m_shownAfterMs.has_value());

    // One at the bound is shown.
    catalogueReadWithAgreement(QStringLiteral("/eula-bound.rtf"));
    ASSERT_TRUE(waitUntil(
        [&] { return m_shownAfterMs.has_value() && !m_delegate.isShowingLicenseAgreement(); }, 10000));
    // Only the beginning is compared, as the blanks that fill the document follow as text.
    EXPECT_TRUE(m_shownText.startsWith(QStringLiteral("At the bound")));
    EXPECT_EQ(stored(), m_sandbox.urlString(QStringLiteral("/eula-bound.rtf")));
}

TEST_F(LicenseAgreement, WhatThePanelCannotLayOutIsLeftOutWithOneLogLine)
{
    const QString shownInPart = QStringLiteral("The license agreement is shown in part: ");
    const auto linesLogged = [&shownInPart] {
        int n = 0;
        // Counts lines instead of asking whether there is one, because a line for every piece left
        // out would be wrong too.
        for (const QString& line : loggedLines())
            n += line.contains(shownInPart) ? 1 : 0;
        return n;
    };

    // An agreement within the bounds is shown whole, without that line.
    answerWhenShown("licenseAgreementAgreeButton");
    // The call returns only once the armed answer has closed the panel, so the fields can be read
    // straight away. The final line break in the text comes from the \par that agreement() adds.
    m_delegate.showLicenseAgreement(agreement("Short agreement"));
    EXPECT_EQ(m_shownText, QStringLiteral("Short agreement\n"));
    EXPECT_EQ(linesLogged(), 0);

    // 6.7 MB of short lines in 30 paragraphs: laid out whole, the text would pass the height at which the
    // toolkit's layout stops making progress.
    const QByteArray lines =
        "{\\rtf1 " + (QByteArray("x\\line ").repeated(32000) + "\\par ").repeated(30) + "}";
    // Each short line takes 7 bytes, so a paragraph has 32000 * 7 + 5 = 224005 bytes and the whole
    // document 6720158. That makes 960000 lines to lay out.
    answerWhenShown("licenseAgreementAgreeButton");
    m_delegate.showLicenseAgreement(lines);
    ASSERT_TRUE(m_shownAfterMs.has_value());
    EXPECT_GT(m_shownHeight, 0);
    // With 960000 lines, a height below this leaves less than about 8.7 for each line. Taller
    // lines fit only if some of the text is left out.
    EXPECT_LT(m_shownHeight, 8388608.0);
    EXPECT_TRUE(m_shownText.startsWith(QStringLiteral("x\nx\n")));
    // What is left out must come from the new agreement: the text agreed to before still stands
    // whole at the end.
    EXPECT_TRUE(m_shownText.endsWith(QStringLiteral("\nShort agreement\n"))) << "the earlier text stays";
    // One line in all for this agreement, although it has 30 paragraphs; the short one before it
    // added none.
    EXPECT_EQ(linesLogged(), 1);
}

TEST_F(LicenseAgreement, TheTextTakesTheAppearancesColourOnAClearBackground)
{
    struct Case
    {
        const char* name;
        QColor window;
        QColor text;
    };
    const Case cases[] = {{"dark", QColor(0x1e, 0x1e, 0x1e), Qt::white},
                          {"light", QColor(0xec, 0xec, 0xec), Qt::black}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy of the palette and changes only the window colour, the one thing that
        // tells the dark case from the light one.
        QPalette palette = m_delegate.licenseAgreementTextView()->palette();
        palette.setColor(QPalette::Window, c.window);
        m_delegate.licenseAgreementTextView()->setPalette(palette);
        answerWhenShown("licenseAgreementAgreeButton");
        // \cf1 picks the red from the document's colour table. If the document's own colours
        // survived, the first word would fail the comparison in both cases.
        m_delegate.showLicenseAgreement(agreement("{\\cf1 Red} text"));
        // The newest agreement stands on top, so the first block belongs to this round and not to
        // the text of the round before.
        const QTextBlock first = m_delegate.licenseAgreementTextView()->document()->firstBlock();
        // A block is split into fragments wherever the character format changes, so going through
        // them also catches a colour left on a single word.
        for (QTextBlock::iterator it = first.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            EXPECT_EQ(format.foreground().color(), c.text) << it.fragment().text().toStdString();
            EXPECT_EQ(format.background().color().alpha(), 0);
        }
    }
}

TEST_F(LicenseAgreement, StartUpWorkWaitsUntilThePanelHasClosed)
{
    QStringList order;
    // The whole sequence runs inside the panel's event loop, while showLicenseAgreement below has
    // not yet returned.
    const WhenReady answer([&] { return m_delegate.isShowingLicenseAgreement(); },
                           [&] {
                               // Work that comes due while the panel is open waits for it.
                               m_delegate.performWhenNoModalPanel(
                                   [&] { order.append(QStringLiteral("held work")); });
                               // Gives the work 100 ms in the running event loop to start too
                               // early; it would then stand before "answer" in the list.
                               expectNothingFor(100);
                               order.append(QStringLiteral("answer"));
                               button("licenseAgreementAgreeButton")->click();
                           });
    m_delegate.showLicenseAgreement(agreement("Agreement"));
    // Checked without waiting: the held work has to have run by the time the call that showed the
    // panel returns.
    EXPECT_EQ(order, QStringList({QStringLiteral("answer"), QStringLiteral("held work")}));
    // With no panel open the work runs within the call itself, so the list can be read on the next
    // line.
    m_delegate.performWhenNoModalPanel([&] { order.append(QStringLiteral("at once")); });
    EXPECT_EQ(order.last(), QStringLiteral("at once"));
}

} // namespace
