// Row icons from the network: over-large pictures refused, SVG drawn at the icon's size, the decoded
// pictures' memory bounded, and hostile SVG documents refused without touching the file system.
#include "tests/items/SingleInstallItemTestHelpers.h"
#include "widgets/PictureBudget.h"
#include "window/FWInstallManager.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace fwtest;

namespace {

// A product row showing the icon at the server's path.
std::shared_ptr<FWSingleInstallItem> rowWithIcon(const ItemsSandbox& sandbox, const QString& path)
{
    ProductFields fields = glowFields({{.version = QStringLiteral("1.0")}});
    fields.iconURL = sandbox.urlString(path);
    return shownRow(makeProduct(fields));
}

int logLinesContaining(const QString& text)
{
    int count = 0;
    for (const QString& line : loggedLines())
        count += line.contains(text) ? 1 : 0;
    return count;
}

QString notShown(const ItemsSandbox& sandbox, const QString& path)
{
    return QStringLiteral("Picture %1 not shown: ").arg(sandbox.urlString(path));
}

// Whether the row's icon download has ended: it shows a picture or its refusal was logged.
bool isSettled(const ItemsSandbox& sandbox, const QString& path, const FWSingleInstallItem& row)
{
    return !row.iconImageView()->pixmap().isNull() || logLinesContaining(notShown(sandbox, path)) > 0;
}

// An SVG document declaring the size; without a body, a red square fills it.
QByteArray svgDeclaring(int width, int height, QByteArray body = QByteArray())
{
    const QByteArray w = QByteArray::number(width), h = QByteArray::number(height);
    if (body.isNull())
        body = "<rect width='" + w + "' height='" + h + "' fill='red'/>";
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='" + w +
           "' height='" + h + "'>" + body + "</svg>";
}

// The bytes as a gzip member (RFC 1952), as an ".svgz" file holds them.
QByteArray gzipped(const QByteArray& bytes)
{
    const QByteArray zlib = qCompress(bytes);
    // qCompress: a 4-byte length, a 2-byte zlib header, the deflate stream, a 4-byte Adler-32.
    const QByteArray deflate = zlib.mid(6, zlib.size() - 10);
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= uchar(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    gzip += deflate;
    for (quint32 value : {crc, quint32(bytes.size())})
        for (int shift = 0; shift < 32; shift += 8)
            gzip += char((value >> shift) & 0xff);
    return gzip;
}

// Watches a FIFO for a reader: whoever opens it for reading blocks until a writer comes, so the watcher
// comes as a writer, notes it and lets the reader go on (it then reads an empty file) instead of hanging.
class FifoWatch
{
public:
    explicit FifoWatch(const QString& path) : m_path(path.toLocal8Bit())
    {
        EXPECT_EQ(mkfifo(m_path.constData(), 0600), 0) << strerror(errno);
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                const int fd = open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_opened.store(true);
                    close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~FifoWatch()
    {
        m_stop.store(true);
        m_thread.join();
    }
    bool openedForReading() const { return m_opened.load(); }
    // Nobody has it open for reading now: a writer that will not wait is refused with ENXIO.
    bool hasNoReader() const
    {
        const int fd = open(m_path.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
        return fd < 0 && errno == ENXIO;
    }

private:
    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_thread;
};

} // namespace

TEST(RowPictures, OverLargePicturesAreRefusedAndSvgIsDrawnAtTheIconsSize)
{
    ItemsSandbox sandbox;
    FWInstallManager::clearImageCache();
    const qint64 before = widgets::PictureBudget::bytesInUse();
    // 5600 x 5600: small as PNG, 120 MiB decoded; as SVG, a hundred bytes that declare the same size.
    const QByteArray png = redPicturePng(5600, 5600);
    const QByteArray svg = svgDeclaring(5600, 5600);
    constexpr int Rows = 10;
    std::vector<std::shared_ptr<FWSingleInstallItem>> pngRows, svgRows;
    for (int i = 0; i < Rows; ++i) {
        sandbox.serve(QStringLiteral("/big-%1.png").arg(i), png);
        sandbox.serve(QStringLiteral("/big-%1.svg").arg(i), svg);
    }
    // Rows only once every path is served: the server takes no new path while it answers.
    for (int i = 0; i < Rows; ++i) {
        pngRows.push_back(rowWithIcon(sandbox, QStringLiteral("/big-%1.png").arg(i)));
        svgRows.push_back(rowWithIcon(sandbox, QStringLiteral("/big-%1.svg").arg(i)));
    }
    auto unsettled = [&] {
        QStringList paths;
        for (int i = 0; i < Rows; ++i) {
            if (!isSettled(sandbox, QStringLiteral("/big-%1.png").arg(i), *pngRows[i]))
                paths << QStringLiteral("/big-%1.png").arg(i);
            if (!isSettled(sandbox, QStringLiteral("/big-%1.svg").arg(i), *svgRows[i]))
                paths << QStringLiteral("/big-%1.svg").arg(i);
        }
        return paths;
    };
    ASSERT_TRUE(waitUntil([&] { return unsettled().isEmpty(); }, 60000))
        << unsettled().join(QLatin1Char(' ')).toStdString() << "\n"
        << loggedLines().join(QLatin1Char('\n')).toStdString();

    qint64 svgBytes = 0;
    for (int i = 0; i < Rows; ++i) {
        const QString pngPath = QStringLiteral("/big-%1.png").arg(i);
        EXPECT_TRUE(pngRows[i]->iconImageView()->pixmap().isNull());
        EXPECT_TRUE(FWInstallManager::cachedIconForURL(sandbox.urlString(pngPath)).isNull());
        EXPECT_EQ(logLinesContaining(notShown(sandbox, pngPath) +
                                     QStringLiteral("it is 5600 x 5600 pixels, larger than 4096 x 4096")),
                  1);

        QLabel* icon = svgRows[i]->iconImageView();
        const QSize shown = icon->size() * icon->devicePixelRatioF();
        const QPixmap drawn = icon->pixmap();
        EXPECT_EQ(drawn.size(), shown);
        EXPECT_EQ(drawn.toImage().pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
        const QImage cached =
            FWInstallManager::cachedIconForURL(sandbox.urlString(QStringLiteral("/big-%1.svg").arg(i)));
        EXPECT_EQ(cached.size(), shown);
        svgBytes += cached.sizeInBytes();
    }
    EXPECT_EQ(widgets::PictureBudget::bytesInUse() - before, svgBytes);
    EXPECT_LE(svgBytes, qint64(Rows) * 48 * 48 * 4 * 4) << "drawn at the icon's size, not the declared one";

    pngRows.clear();
    svgRows.clear();
    FWInstallManager::clearImageCache();
    EXPECT_EQ(widgets::PictureBudget::bytesInUse(), before);
}

TEST(RowPictures, DecodedPicturesStayWithinTheirBudgetAndReleaseItWhenTheyGo)
{
    ItemsSandbox sandbox;
    FWInstallManager::clearImageCache();
    const qint64 before = widgets::PictureBudget::bytesInUse();
    // Each one is allowed alone (1400 x 1400, 7.5 MiB decoded); twelve of them would need 90 MiB.
    const QByteArray png = redPicturePng(1400, 1400);
    constexpr qint64 PictureBytes = qint64(1400) * 1400 * 4;
    constexpr int Rows = 12;
    const int fitting = int((widgets::PictureBudget::LimitBytes - before) / PictureBytes);
    ASSERT_LT(fitting, Rows);
    std::vector<std::shared_ptr<FWSingleInstallItem>> rows;
    for (int i = 0; i < Rows; ++i)
        sandbox.serve(QStringLiteral("/icon-%1.png").arg(i), png);
    for (int i = 0; i < Rows; ++i)
        rows.push_back(rowWithIcon(sandbox, QStringLiteral("/icon-%1.png").arg(i)));
    auto shown = [&] {
        return int(std::count_if(rows.begin(), rows.end(),
                                 [](const auto& row) { return !row->iconImageView()->pixmap().isNull(); }));
    };
    const QString overBudget = QStringLiteral("decoded pictures would pass 64 MiB");
    ASSERT_TRUE(waitUntil([&] { return shown() + logLinesContaining(overBudget) == Rows; }, 60000));
    EXPECT_EQ(shown(), fitting);
    EXPECT_EQ(logLinesContaining(overBudget), Rows - fitting);
    EXPECT_EQ(widgets::PictureBudget::bytesInUse() - before, fitting * PictureBytes);
    EXPECT_LE(widgets::PictureBudget::bytesInUse(), widgets::PictureBudget::LimitBytes);

    // The cache still holds the pictures without the rows; emptying it gives their memory back.
    rows.clear();
    EXPECT_EQ(widgets::PictureBudget::bytesInUse() - before, fitting * PictureBytes);
    FWInstallManager::clearImageCache();
    EXPECT_EQ(widgets::PictureBudget::bytesInUse(), before);

    // And a picture refused before is shown now.
    rows.push_back(rowWithIcon(sandbox, QStringLiteral("/icon-0.png")));
    ASSERT_TRUE(waitUntil([&] { return shown() == 1; }, 30000));
    rows.clear();
    FWInstallManager::clearImageCache();
}

TEST(RowPictures, HostileSvgIsRefusedWithoutOpeningAnyFileItNames)
{
    ItemsSandbox sandbox;
    FWInstallManager::clearImageCache();
    const QString folder = scratchDir(QStringLiteral("pictures"));
    const QString fifo = folder + QStringLiteral("/fifo");
    const QString file = folder + QStringLiteral("/red.png");
    ASSERT_TRUE(writeFile(file, redPicturePng(8, 8)));
    FifoWatch watch(fifo);

    const QByteArray fifoImage = "<image width='8' height='8' xlink:href='" + fifo.toUtf8() + "'/>";
    struct Case
    {
        const char* name;
        QByteArray document;
        QString refusal;
    };
    const Case cases[] = {
        {"image linking to a FIFO", svgDeclaring(8, 8, fifoImage), QStringLiteral("it links to '") + fifo},
        {"image linking to a file",
         svgDeclaring(8, 8, "<image width='8' height='8' xlink:href='" + file.toUtf8() + "'/>"),
         QStringLiteral("it links to '") + file},
        {"plain href to a file",
         svgDeclaring(8, 8, "<image width='8' height='8' href='" + file.toUtf8() + "'/>"),
         QStringLiteral("it links to '") + file},
        {"document type declaration",
         "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY red 'red'>]>" +
             svgDeclaring(8, 8, "<rect width='8' height='8' fill='&red;'/>"),
         QStringLiteral("it has a document type declaration")},
        {"style sheet from the FIFO",
         "<?xml version='1.0'?><?xml-stylesheet type=\"text/css\" href=\"" + fifo.toUtf8() + "\"?>" +
             svgDeclaring(8, 8),
         QStringLiteral("it has a processing instruction")},
        {"gzip data", gzipped(svgDeclaring(8, 8)), QStringLiteral("it is compressed")},
        {"embedded SVG linking to the FIFO",
         svgDeclaring(8, 8,
                      "<image width='8' height='8' xlink:href='data:image/svg+xml;base64," +
                          svgDeclaring(8, 8, fifoImage).toBase64() + "'/>"),
         QStringLiteral("it embeds a picture of a kind it may not hold (svg)")},
    };
    std::vector<std::shared_ptr<FWSingleInstallItem>> rows;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString path = QStringLiteral("/hostile-%1.svg").arg(i);
        sandbox.serve(path, cases[i].document);
    }
    for (size_t i = 0; i < std::size(cases); ++i)
        rows.push_back(rowWithIcon(sandbox, QStringLiteral("/hostile-%1.svg").arg(i)));
    ASSERT_TRUE(waitUntil(
        [&] {
            for (size_t i = 0; i < std::size(cases); ++i)
                if (!isSettled(sandbox, QStringLiteral("/hostile-%1.svg").arg(i), *rows[i]))
                    return false;
            return true;
        },
        30000));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString path = QStringLiteral("/hostile-%1.svg").arg(i);
        EXPECT_EQ(logLinesContaining(notShown(sandbox, path) + cases[i].refusal), 1);
        EXPECT_TRUE(rows[i]->iconImageView()->pixmap().isNull());
        EXPECT_TRUE(FWInstallManager::cachedIconForURL(sandbox.urlString(path)).isNull());
    }
    EXPECT_FALSE(watch.openedForReading());
    EXPECT_TRUE(watch.hasNoReader());
    rows.clear();
    FWInstallManager::clearImageCache();
}
