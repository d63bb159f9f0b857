// Downloads with FWDownloader for bench/compare_download and prints what it measured on one line:
//   download_driver file URL PATH           into a file
//   download_driver memory URL              into memory, with the resident memory before and at its peak
//   download_driver many COUNT PREFIX DIR   PREFIX1.bin ... PREFIXCOUNT.bin at once into DIR/f1.bin ...
// The time is that of the downloads themselves, from the first start to the last final report.
#include "engine/FWDownloader.h"
#include "engine/FWDownloaderDelegate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the match cover the whole field name. For "VmRSS", a line "VmRSS:   1234 kB"
    // leaves "1234 kB" after the trim, and its first word gives 1234. A file that cannot be opened
    // or a field that is missing gives -1.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// One delegate shared by all the downloaders: completion and failure both go through finish(),
// which ends the event loop at the last one. The counts are plain members without a lock, so the
// reports must come one at a time.
class Counter : public FWDownloaderDelegate
{
public:
    explicit Counter(int expected) : m_remaining(expected) {}

    void downloadStarted(const std::shared_ptr<FWDownloader>&) override {}
    void downloadProgress(double, const std::shared_ptr<FWDownloader>&) override {}
    void downloadCompleted(const std::shared_ptr<FWDownloader>& d) override { finish(d, false); }
    void downloadFailed(const std::shared_ptr<FWDownloader>& d) override { finish(d, true); }

    int failures = 0;
    quint64 bytes = 0;

private:
    void finish(const std::shared_ptr<FWDownloader>& d, bool failed)
    {
        if (failed) {
            ++failures;
            std::fprintf(stderr, "failed: %s: %s\n", qPrintable(d->url().toString()),
                         qPrintable(d->error().description()));
        }
        // A failed download adds the size it reports too, so the total is not limited to completed
        // ones.
        bytes += d->currentDownloadDataSize();
        // Each downloader must report its end once: with three expected, the count goes 2, 1, 0
        // and the third report makes exec() return.
        if (--m_remaining == 0)
            QCoreApplication::exit(0);
    }

    int m_remaining;
};

int usage()
{
    std::fprintf(stderr, "usage: download_driver file URL PATH | memory URL | many COUNT PREFIX DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString mode = args[0];

    std::vector<std::shared_ptr<FWDownloader>> downloaders;
    // Runs parallel to downloaders: the same index gives the download's target, and an empty path
    // selects the start into memory.
    std::vector<QString> paths;
    if (mode == QLatin1String("file") && args.size() == 3) {
        downloaders.push_back(FWDownloader::downloaderWithURL(QUrl(args[1])));
        paths.push_back(args[2]);
    } else if (mode == QLatin1String("memory") && args.size() == 2) {
        downloaders.push_back(FWDownloader::downloaderWithURL(QUrl(args[1])));
        paths.push_back(QString());
    } else if (mode == QLatin1String("many") && args.size() == 4) {
        const int count = args[1].toInt();
        for (int i = 1; i <= count; ++i) {
            downloaders.push_back(
                FWDownloader::downloaderWithURL(QUrl(args[2] + QString::number(i) + QStringLiteral(".bin"))));
            paths.push_back(args[3] + QStringLiteral("/f%1.bin").arg(i));
        }
    } else {
        return usage();
    }

    Counter counter(int(downloaders.size()));
    // All delegates are set before the first start, so that no report is lost for want of one.
    for (const auto& d : downloaders) {
        if (!d) {
            std::fprintf(stderr, "no downloader\n");
            return 1;
        }
        d->setDelegate(&counter);
    }

    // Read after Qt and the downloaders are set up, so their memory is part of the baseline. VmHWM
    // below is the peak over the whole life of the process, not just over the downloads.
    const qint64 baselineKiB = statusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    for (size_t i = 0; i < downloaders.size(); ++i) {
        const bool started = paths[i].isEmpty() ? downloaders[i]->start()
                                                : downloaders[i]->startWithDownloadFilePath(paths[i]);
        if (!started) {
            std::fprintf(stderr, "could not start %s\n", qPrintable(downloaders[i]->url().toString()));
            return 1;
        }
    }
    app.exec();
    // The timer is read before /proc is, which keeps that read out of the measured time.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const qint64 peakKiB = statusKiB("VmHWM");

    QTextStream out(stdout);
    out << "downloads " << downloaders.size() << " failures " << counter.failures << " bytes "
        << counter.bytes << " seconds " << QString::number(seconds, 'f', 4) << " baseline_kib " << baselineKiB
        << " peak_kib " << peakKiB << "\n";
    out.flush();
    // The vector was declared before counter and would outlive it; clearing it here releases these
    // references while the delegate still exists.
    downloaders.clear();
    return counter.failures == 0 ? 0 : 1;
}
