// Applies one catalogue in the manager window, shown, and reports what the main thread went through.
//
//   apply_window --write-catalogue FILE PRODUCTS [VERSIONS]
//       writes a generated XML catalogue of PRODUCTS products (VERSIONS versions each, default 20, one
//       bundle per 20 products and at least one, 100 news items, 20 help links; 1,000 products is the large
//       catalogue of bench/CatalogueGenerator.h); every address in it is on 127.0.0.1
//   apply_window FILE [--again]
//       shows the manager window, then hands FILE's bytes to updateWithConfigData as a download would, and
//       prints one "key value" line each:
//         stall_ms     the longest gap between two ticks of a 1 ms timer on the main thread, from just
//                      before the data arrives until the catalogue is settled (rows shown, the news and
//                      help sections applied, the overlay gone)
//         cost_ms      from the call of updateWithConfigData to the first paint of the installs list
//                      that shows the catalogue's rows
//         rss_kib_before, rss_kib_after
//                      the resident size before the data was read from the file, and half a second after
//                      the catalogue settled
//       With --again the same bytes are applied a second time once the first settled, as a refresh does:
//       refresh_stall_ms is the longest gap during that second application, rss_kib_after_refresh the
//       resident size half a second after it settled.
//
// The environment is the caller's: DISPLAY, and a private HOME and XDG folders (bench/apply sets them).

#include "app/Interface.h"
#include "app/VMLogWindow.h"
#include "bench/CatalogueGenerator.h"
#include "platform/PropertyList.h"
#include "platform/StandardStreams.h"
#include "platform/SystemLog.h"
#include "widgets/Appearance.h"
#include "window/FWInstallManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

int writeCatalogue(const QString& path, int products, int versions)
{
    const fwbench::CatalogueShape shape{products, versions, qMax(1, products / 20), 100, 20};
    QByteArray xml =
        platform::PropertyList::serialize(fwbench::catalogue(shape), platform::PropertyList::Format::Xml);
    // Icons, news pictures and links of rows in sight are fetched: keep them on this machine, on a port
    // where nothing listens.
    for (const char* host : {"download", "www", "support"})
        xml.replace(QByteArray("https://") + host + ".tandrel.example",
                    QByteArray("http://127.0.0.1:9/") + host);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%s %lld bytes\n", qPrintable(path), static_cast<long long>(xml.size()));
    return 0;
}

// The longest gap between ticks of a 1 ms timer while it runs.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_longestNs = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stopMs()
    {
        tick();
        m_timer.stop();
        return double(m_longestNs) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = qMax(m_longestNs, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestNs = 0;
};

// Pumps the event loop until pred holds; false after the time-out.
bool waitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void pump(int ms)
{
    waitFor([] { return false; }, ms);
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "apply_window: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

struct Application
{
    double stallMs = 0;
    double costMs = -1;
};

// Hands the bytes to the manager from a timer of the event loop, so that the probe sees the whole call, and
// waits until the catalogue is settled.
Application apply(FWInstallManager* manager, QByteArray data, bool expectNews)
{
    Application result;
    StallProbe probe;
    QElapsedTimer sinceArrival;
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const std::shared_ptr<VMNewsCollection> newsBefore = manager->newsCollection();
    FWOutlineView* list = manager->installItemsTable();
    probe.start();
    QTimer::singleShot(20, [&] {
        sinceArrival.start();
        list->setPaintHandler([&] {
            if (list->numberOfRootChildren() > 1 && manager->productsCollection()) {
                result.costMs = double(sinceArrival.nsecsElapsed()) / 1e6;
                list->setPaintHandler(nullptr);
            }
        });
        manager->updateWithConfigData(data);
        data = QByteArray(); // the downloader lets go of its copy too
    });
    const bool settled = waitFor(
        [&] {
            return result.costMs >= 0 && !manager->currentProgressView() &&
                   manager->lastUpdateDate().isValid() && manager->lastUpdateDate() >= before &&
                   (!expectNews || manager->newsCollection() != newsBefore);
        },
        120000);
    if (!settled)
        fail("the catalogue did not settle within two minutes");
    pump(100);
    result.stallMs = probe.stopMs();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    platform::StandardStreams::setMutingEnabled(false); // the figures go to the standard output
    if (argc >= 4 && std::strcmp(argv[1], "--write-catalogue") == 0) {
        QCoreApplication app(argc, argv);
        return writeCatalogue(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]),
                              argc >= 5 ? std::atoi(argv[4]) : 20);
    }
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: apply_window --write-catalogue FILE PRODUCTS [VERSIONS] | apply_window FILE [--again]\n");
        return 2;
    }
    const bool again = argc >= 3 && std::strcmp(argv[2], "--again") == 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fernwick Manager"));
    QApplication::setOrganizationName(QStringLiteral("tandrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    widgets::Appearance::applyDarkApplicationStyle(app);
    platform::SystemLog::setTestSink([](const QString&) {});
    fwInitInterface();
    VMLogWindow::attach();

    // The window as the application shows it, without a catalogue refresh of its own.
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    manager->setAttachedToStatusItem(false);
    manager->setLastUpdateDate(QDateTime::currentDateTimeUtc());
    manager->show();
    if (!waitFor([manager] { return manager->window() && manager->window()->isVisible(); }, 10000))
        fail("the window did not show");
    pump(500);

    const qint64 rssBefore = residentKiB();
    const QString path = QString::fromLocal8Bit(argv[1]);
    const auto readFile = [&path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            fail("cannot read the catalogue");
        return file.readAll();
    };
    // Each application gets the bytes afresh and lets go of them after the call, as a finished download
    // does: what stays resident afterwards is the application's.
    QByteArray data = readFile();
    const bool expectNews = data.contains("<key>News</key>");
    const Application first = apply(manager, std::move(data), expectNews);
    pump(500);
    const qint64 rssAfter = residentKiB();
    double refreshStallMs = -1;
    qint64 rssAfterRefresh = -1;
    if (again) {
        refreshStallMs = apply(manager, readFile(), expectNews).stallMs;
        pump(500);
        rssAfterRefresh = residentKiB();
    }

    std::printf("products %lld\n", static_cast<long long>(manager->singleProductInstallItems().size()));
    std::printf("bundles %lld\n", static_cast<long long>(manager->bundleProductInstallItems().size()));
    std::printf("stall_ms %.1f\n", first.stallMs);
    std::printf("cost_ms %.1f\n", first.costMs);
    if (again)
        std::printf("refresh_stall_ms %.1f\n", refreshStallMs);
    std::printf("rss_kib_before %lld\n", static_cast<long long>(rssBefore));
    std::printf("rss_kib_after %lld\n", static_cast<long long>(rssAfter));
    if (again)
        std::printf("rss_kib_after_refresh %lld\n", static_cast<long long>(rssAfterRefresh));
    std::fflush(stdout);
    std::_Exit(0); // the manager lives for the whole run; nothing to tear down
}
