// The small tools of the tools tab: the setting of discontinued products, the knowledge-base search and
// the download of the diagnostics tool.
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Workspace.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/LocalHttpServer.h"
#include "tests/common/TestEnvironment.h"
#include "tests/items/AlertTestSupport.h"
#include "tools/FWToolContainerView.h"
#include "tools/FWToolDiagnosticItem.h"
#include "tools/FWToolKnowledgeBaseSearchItem.h"
#include "tools/FWToolSettingsItem.h"
#include "window/FWInstallManager.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace fwtest;

namespace {

// Catches what the tools would open in the browser or the file manager.
class OpenedURLs
{
public:
    // The handler keeps a pointer to this object, so the object must stay where it is for as long
    // as the handler is set. Openings are kept in order, repeats included, which lets the tests
    // count them.
    OpenedURLs()
    {
        platform::Workspace::setTestOpenHandler([this](const QUrl& url) { m_urls.append(url); });
    }
    ~OpenedURLs()
    {
        // Puts an empty handler in place, not the one set before. Openings after this point are
        // dropped, and an outer recorder would not get its handler back.
        platform::Workspace::setTestOpenHandler([](const QUrl&) {});
    }
    const QList<QUrl>& urls() const { return m_urls; }

private:
    QList<QUrl> m_urls;
};

} // namespace

TEST(SettingsTool, TheBoxShowsTheManagersSettingAndEachClickPostsTheNewState)
{
    // Makes sure the shared manager exists before the clicks, because it is the one that takes the
    // posts; the last check of the loop relies on it.
    FWInstallManager::sharedInstallManager();
    for (const bool initial : {false, true}) {
        SCOPED_TRACE(initial ? "shown at first" : "hidden at first");
        // Set before the tool is made, since the box is expected to show the setting from the
        // start, without a click.
        FWInstallManager::setShowDiscontinuedProducts(initial);
        FWToolSettingsItem tool;
        ASSERT_NE(qobject_cast<FWToolContainerView*>(tool.view()), nullptr);
        QCheckBox* box = tool.showDiscontinuedProductsCheckBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), initial);

        QObject observer;
        QList<QVariant> posted;
        platform::NotificationCenter::defaultCenter().addObserver(
            &observer, QStringLiteral("notifShowDiscontinuedProductsChanged"),
            [&](const platform::Notification& note) {
                // The pointer form of any_cast gives null when the object holds another type. An
                // invalid value is then recorded, so the number of posts stays right and the type
                // check below fails.
                const QVariant* value = std::any_cast<QVariant>(&note.object);
                posted.append(value ? *value : QVariant());
            });
        box->click();
        box->click();
        ASSERT_EQ(posted.size(), 2);
        // The type is checked separately because toBool() would also convert a number or a text.
        for (const QVariant& value : posted)
            EXPECT_EQ(value.typeId(), QMetaType::Bool);
        // Starting from false, the two clicks must post true and then false; starting from true,
        // false and then true. The box ends where it began.
        EXPECT_EQ(posted.at(0).toBool(), !initial);
        EXPECT_EQ(posted.at(1).toBool(), initial);
        // The manager took each post: its setting follows the box.
        EXPECT_EQ(FWInstallManager::showDiscontinuedProducts(), initial);
    }
}

TEST(KnowledgeBaseSearchTool, TheTypedTextIsPercentEncodedIntoTheSearchAddress)
{
    ScopedEnvironment environment("FERNWICK_SUPPORT_SITE", QStringLiteral("https://support.fernwick.test"));
    const QByteArray search = "https://support.fernwick.test/hc/en-gb/search?utf8=&query=";
    struct Case
    {
        QString typed;
        QByteArray query;
    };
    // The characters of the third row would change the address if left as they are: "&" and "="
    // divide a query, "#" starts a fragment and "+" is often read as a space. In the last row "Ü"
    // is two bytes in UTF-8, hence %C3%9C, and the percent sign itself becomes %25.
    const Case cases[] = {
        {QStringLiteral("glow"), "glow"},
        {QStringLiteral("lens flare"), "lens%20flare"},
        {QStringLiteral("a&b=c#d+e/f?g"), "a%26b%3Dc%23d%2Be%2Ff%3Fg"},
        {QStringLiteral("100% Über"), "100%25%20%C3%9Cber"},
    };
    FWToolKnowledgeBaseSearchItem tool;
    ASSERT_NE(tool.view(), nullptr);
    QLineEdit* field = tool.searchField();
    ASSERT_NE(field, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // A new recorder for each text, so a size of one means that this Return key opened exactly
        // one page.
        OpenedURLs opened;
        field->setText(c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_EQ(opened.urls().size(), 1);
        // The encoded form is compared byte for byte, and the next line decodes the query again to
        // show that the typed text survives the way there and back.
        EXPECT_EQ(opened.urls().first().toEncoded(), search + c.query);
        EXPECT_EQ(opened.urls().first().query(QUrl::FullyDecoded), QStringLiteral("utf8=&query=") + c.typed);
    }
}

TEST(KnowledgeBaseSearchTool, AnEmptyTextOrAnUnusableSupportSiteOpensNothing)
{
    FWToolKnowledgeBaseSearchItem tool;
    ASSERT_NE(tool.view(), nullptr);
    QLineEdit* field = tool.searchField();
    ASSERT_NE(field, nullptr);
    OpenedURLs opened;
    // An empty field is tried both ways, with the Return key and with a direct call for the end of
    // editing.
    field->clear();
    QTest::keyClick(field, Qt::Key_Return);
    tool.controlTextDidEndEditing(field);
    EXPECT_TRUE(opened.urls().isEmpty());

    // From here on the text is not empty, so the address of the support site is what has to
    // prevent the opening. The same recorder is used for both halves and must still be empty.
    ScopedEnvironment environment("FERNWICK_SUPPORT_SITE", QStringLiteral("support without a scheme"));
    field->setText(QStringLiteral("glow"));
    tool.controlTextDidEndEditing(field);
    EXPECT_TRUE(opened.urls().isEmpty());
}

namespace {

// The path the local server answers on. A tool that asked for another one would not reach the
// handler, and the request count would stay at zero.
const QString archivePath = QStringLiteral("/VM_installers/FW_GatherDiagnostics.app.zip");
const QString completedInformation =
    QStringLiteral("The diagnostic tool was downloaded to your download folder. "
                   "Please unzip, launch it, and follow the instructions.");

// The download server of one test: the archive with the status, slowly when asked (so that a test can look
// at the row while the download runs), counting the requests.
class DiagnosticsServer
{
public:
    DiagnosticsServer(const QByteArray& body, int status, bool slow = false)
    {
        // A copy of its own, which the handlers capture by value: they run later, when the
        // constructor's argument may be gone.
        const std::string content = body.toStdString();
        m_server.server().Get(archivePath.toStdString(), [this, content, status,
                                                          slow](const httplib::Request&,
                                                                httplib::Response& response) {
            // Counted before the status is looked at, so refused requests such as a 404 count as
            // well. The handler runs on the server's side while the test reads the number, which
            // is why it is atomic.
            ++m_requests;
            response.status = status;
            if (!slow) {
                response.set_content(content, "application/zip");
                return;
            }
            // The library calls the provider again until the full length has been sent, passing
            // the number of bytes sent so far as the offset. For the 65540 bytes of archiveBody()
            // the first call sends 32770 at offset 0; the second starts at 32770, pauses, and
            // sends the other 32770.
            response.set_content_provider(content.size(), "application/zip",
                                          [this, content](size_t offset, size_t, httplib::DataSink& sink) {
                                              // The first half at once, the rest after a pause.
                                              const size_t half = content.size() / 2;
                                              // Returning false makes the library give up the
                                              // response, so a pause that reports failure ends the
                                              // transfer instead of sending the second half.
                                              if (offset > 0 && !m_server.pause(800))
                                                  return false;
                                              const size_t length =
                                                  offset == 0 ? half : content.size() - offset;
                                              sink.write(content.data() + offset, length);
                                              return true;
                                          });
        });
        // The route is in place before the server starts. EXPECT is used because ASSERT cannot
        // stand in a constructor.
        EXPECT_TRUE(m_server.start());
        // The address is asked for after the start and handed to the tools through the
        // environment, so a tool used after this object is made finds the local server.
        m_environment.set("FERNWICK_DOWNLOAD_SERVER", m_server.url(QString()).toString());
        m_environment.set("FERNWICK_WEB_SITE", QStringLiteral("https://www.fernwick.test"));
    }
    int requests() const { return m_requests; }

private:
    // The count outlives the server, whose handlers write it until the server has stopped.
    std::atomic<int> m_requests{0};
    ScopedEnvironment m_environment;
    LocalHttpServer m_server;
};

// The four bytes that open a zip file, then 64 KiB of filler: 65540 bytes in all. It cannot be
// unpacked, which does not matter here, as the tests only compare the bytes.
QByteArray archiveBody()
{
    QByteArray body("PK\x03\x04");
    body.append(QByteArray(64 * 1024, 'z'));
    return body;
}

} // namespace

TEST(DiagnosticTool, DownloadsIntoDownloadsShowsTheAlertAndRevealsTheFileWhileTheAlertStays)
{
    const QByteArray body = archiveBody();
    // Slow, so that the row can be examined between the two halves of the archive.
    DiagnosticsServer server(body, 200, true);
    OpenedURLs opened;
    FWToolDiagnosticItem tool;
    ASSERT_NE(tool.view(), nullptr);
    ASSERT_NE(tool.downloadButton(), nullptr);
    ASSERT_NE(tool.infoText(), nullptr);
    const QString expectedPath =
        QDir(platform::Paths::downloads()).filePath(QStringLiteral("FW_GatherDiagnostics.app.zip"));
    // The folder must be absent at first, so that the first download has to create it.
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(expectedPath).absolutePath()))
        << "a user without a Downloads folder";

    // The second round downloads over the first one's archive, with the same tool object and the
    // same recorder.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        tool.downloadButton()->click();
        ASSERT_TRUE(
            waitUntil([&] { return tool.infoText()->text() == QStringLiteral("Downloading Tool..."); }));
        EXPECT_FALSE(tool.downloadButton()->isEnabled());
        EXPECT_TRUE(tool.downloadFilePath().isEmpty()) << "the previous download's path is dropped";
        if (round == 2) {
            EXPECT_EQ(readFile(expectedPath), body)
                << "the earlier archive stays whole while a new one comes";
        }
        // Called directly because the button is disabled by now. It must come while the first
        // download still runs, which the server's pause makes room for.
        tool.downloadDiagnosticToolAction();
        ASSERT_TRUE(waitForAlert(QStringLiteral("Tool download completed")));
        EXPECT_EQ(server.requests(), round) << "a second start while one runs fetches nothing";

        EXPECT_TRUE(tool.infoText()->text().isEmpty());
        EXPECT_TRUE(tool.downloadButton()->isEnabled());
        EXPECT_EQ(tool.downloadFilePath(), expectedPath);
        EXPECT_EQ(readFile(expectedPath), body);
        widgets::Alert* alert = alertWithMessage(QStringLiteral("Tool download completed"));
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->informativeText(), completedInformation);
        EXPECT_EQ(alert->buttonTitles(),
                  (QStringList{QStringLiteral("Ok"), QStringLiteral("Show in Finder")}));

        answerAlert(alert, QStringLiteral("Show in Finder"));
        // One opening per round: the recorder lives through both, so its size equals the number of
        // the round. What opens is the folder, not the archive itself.
        ASSERT_EQ(opened.urls().size(), round);
        EXPECT_EQ(opened.urls().last(), QUrl::fromLocalFile(QFileInfo(expectedPath).absolutePath()));
        // The same alert object must still be there after the first answer; the "Ok" that follows
        // is what closes it.
        ASSERT_EQ(alertWithMessage(QStringLiteral("Tool download completed")), alert)
            << "the alert stays open";
        answerAlert(alert, QStringLiteral("Ok"));
        EXPECT_TRUE(alertMessages().isEmpty());
    }

    tool.infoButton()->click();
    // Two openings of the folder from the rounds and this page make three.
    ASSERT_EQ(opened.urls().size(), 3);
    EXPECT_EQ(opened.urls().last(),
              QUrl(QStringLiteral("https://www.fernwick.test/pages/level-2-tech-support")));
}

TEST(DiagnosticTool, AFailedDownloadIsShownKeepsNothingOfItAndLeavesAnEarlierArchiveAlone)
{
    struct Case
    {
        const char* name;
        int status;
        // A host other than the local one makes the refusal of plain http show, as the local
        // server's own http address is accepted in the other rows.
        QString server; // empty: the local server
        QString logged;
        QString cause; // the failure alert's text; %1 is the archive's address
    };
    const Case cases[] = {
        {"not found", 404, QString(), QString(), QStringLiteral("The server answered 404 Not Found for %1.")},
        {"server error", 500, QString(), QString(),
         QStringLiteral("The server answered 500 Internal Server Error for %1.")},
        {"plain http to another host", 200, QStringLiteral("http://downloads.fernwick.test"),
         QStringLiteral("Refused to download code from: http://downloads.fernwick.test"),
         QStringLiteral(
             "Nothing was downloaded from %1: packages and scripts come only from https addresses.")},
    };
    const QString archive = FWToolDiagnosticItem::diagnosticToolFilePath();
    const QByteArray earlier = "PK\x03\x04 the archive of an earlier download";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool withEarlierArchive : {false, true}) {
            SCOPED_TRACE(withEarlierArchive ? "an earlier archive in Downloads" : "no earlier archive");
            // A file from the previous pass would otherwise still be there in the pass that
            // expects an empty folder.
            QFile::remove(archive);
            if (withEarlierArchive) {
                ASSERT_TRUE(writeFile(archive, earlier));
            }
            // The body is not an archive, so any of it found in Downloads would be noticed.
            DiagnosticsServer server("<html>Not the archive</html>", c.status);
            // Made after the server, whose constructor sets the same variable; in the opposite
            // order the row's address would be overwritten.
            ScopedEnvironment environment;
            if (!c.server.isEmpty())
                environment.set("FERNWICK_DOWNLOAD_SERVER", c.server);
            FWToolDiagnosticItem tool;
            ASSERT_NE(tool.view(), nullptr);
            tool.downloadButton()->click();
            ASSERT_TRUE(waitUntil(
                [&] { return tool.infoText()->text() == QStringLiteral("Download failed"); }, 20000));
            EXPECT_TRUE(tool.downloadButton()->isEnabled()) << "another try is possible";
            // The tool must be idle again as a whole: the button usable, the running state cleared
            // and no path kept from the attempt.
            EXPECT_FALSE(tool.isDownloading());
            EXPECT_TRUE(tool.downloadFilePath().isEmpty());
            ASSERT_TRUE(waitForAlert(QStringLiteral("Tool download failed")));
            EXPECT_EQ(alertMessages(), QStringList{QStringLiteral("Tool download failed")});
            widgets::Alert* alert = alertWithMessage(QStringLiteral("Tool download failed"));
            // The expected text is filled in with the address the tool computes under the current
            // environment, so it follows the local server's address or the row's own host.
            EXPECT_EQ(alert->informativeText(),
                      c.cause.arg(FWToolDiagnosticItem::diagnosticToolURL().toString()));
            EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("Ok")});
            // Byte for byte as it was, and no temporary file beside it.
            EXPECT_EQ(QDir(platform::Paths::downloads())
                          .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                      withEarlierArchive ? QStringList{QFileInfo(archive).fileName()} : QStringList{});
            if (withEarlierArchive) {
                EXPECT_EQ(readFile(archive), earlier);
            }
            // A refused address leads to another host, so the local server's count would say
            // nothing about it; the log line is the evidence there. In the other rows exactly one
            // request shows that a failure is not retried.
            if (c.logged.isEmpty())
                EXPECT_EQ(server.requests(), 1);
            else
                EXPECT_TRUE(logContains(c.logged));
            // An alert left open would satisfy the wait of the next pass before its own download
            // had failed.
            closeAlerts();
        }
    }
}

// view() is not called here, so the download has to finish, report and keep its path with no label
// or button asked for. The action is started directly, as there is no button to click.
TEST(DiagnosticTool, WorksWithoutARowView)
{
    DiagnosticsServer server(archiveBody(), 200);
    FWToolDiagnosticItem tool;
    tool.downloadDiagnosticToolAction();
    ASSERT_TRUE(waitForAlert(QStringLiteral("Tool download completed")));
    EXPECT_EQ(tool.downloadFilePath(), FWToolDiagnosticItem::diagnosticToolFilePath());
    closeAlerts();
}
