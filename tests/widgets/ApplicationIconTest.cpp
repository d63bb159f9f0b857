#include "widgets/ApplicationIcon.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

const QString SourceSvg =
    QStringLiteral(FW_SOURCE_DIR "/desktop/") + widgets::ApplicationIconName + QStringLiteral(".svg");

QImage argb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage renderedSource(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(SourceSvg);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return image;
}

// The largest difference of one channel between two pictures of the same size (255 when the sizes differ),
// so that smoothing differences pass and another picture does not.
int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 255;
    const QImage left = argb(a);
    const QImage right = argb(b);
    int largest = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y);
            const QRgb q = right.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

// An icon theme of one folder, made for a test and made current; the search paths go back afterwards.
class IconThemeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_savedPaths = QIcon::themeSearchPaths();
        m_savedName = QIcon::themeName();
        QIcon::setThemeSearchPaths({m_root.path()});
        QIcon::setThemeName(QStringLiteral("hicolor"));
    }
    void TearDown() override
    {
        QIcon::setThemeSearchPaths(m_savedPaths);
        QIcon::setThemeName(m_savedName);
    }

    // The theme's index, and the icon as one PNG of a single colour at the size.
    void installThemeIcon(int size, QColor colour)
    {
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(m_root.path()).arg(size);
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile index(m_root.path() + QStringLiteral("/hicolor/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(QStringLiteral("[Icon Theme]\nName=Hicolor\nDirectories=%1x%1/apps\n\n[%1x%1/apps]\n"
                                   "Size=%1\nType=Fixed\n")
                        .arg(size)
                        .toUtf8());
        index.close();
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(QStringLiteral("%1/%2.png").arg(dir, widgets::ApplicationIconName)));
    }

    QTemporaryDir m_root;
    QStringList m_savedPaths;
    QString m_savedName;
};

TEST_F(IconThemeTest, WithoutTheThemesIconEverySizeIsOurDrawing)
{
    const QIcon icon = widgets::applicationIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32, 48, 128, 256}) {
        SCOPED_TRACE(size);
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        EXPECT_EQ(image.size(), QSize(size, size)); // drawn at the size asked for, not a scaled picture
        EXPECT_LE(largestDifference(image, renderedSource(size)), 8);
    }
}

TEST_F(IconThemeTest, TheThemesIconComesFirst)
{
    installThemeIcon(48, Qt::red);
    const QImage image = argb(widgets::applicationIcon().pixmap(QSize(48, 48)).toImage());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixel(24, 24), QColor(Qt::red).rgb());
}

TEST(ApplicationIcon, TheResourcesPictureIsTheDrawingOfTheSvg)
{
    // The resources' PNG stands in for the SVG where no SVG icon engine is installed, and other views
    // show it: it has to be the same picture, rendered again whenever the drawing changes (fw-render-icon).
    const QImage resource(QStringLiteral(":/AppIcon.png"));
    ASSERT_FALSE(resource.isNull());
    EXPECT_LE(largestDifference(resource, renderedSource(128)), 8);

    QFile compiled(QStringLiteral(":/icons/com.tandrel.FernwickManager.svg"));
    QFile source(SourceSvg);
    ASSERT_TRUE(compiled.open(QIODevice::ReadOnly));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(compiled.readAll(), source.readAll());
}

} // namespace
