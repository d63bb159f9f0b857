// News rows: the headline and detail views, the picture downloaded on expansion, clicks and double clicks.
#include "catalogue/VMNewsItem.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "tests/common/ItemsTestSupport.h"
#include "tests/common/TestEnvironment.h"
#include "window/FWMoreInfoNewsItem.h"
#include "window/FWNewsItem.h"

#include <QImage>
#include <QLayout>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace fwtest;

namespace {

// Builds an entry in memory. An empty address is not set at all, so the entry is like one that
// came without it, and a headline without a value can be passed as an invalid QVariant.
std::shared_ptr<VMNewsItem> newsEntry(const QVariant& headline, const QString& imageURL = QString(),
                                      const QString& moreInfoURL = QString())
{
    auto entry = std::make_shared<VMNewsItem>();
    entry->setHeadlineText(headline);
    if (!imageURL.isEmpty())
        entry->setNewsImageURL(imageURL);
    if (!moreInfoURL.isEmpty())
        entry->setMoreInfoURL(moreInfoURL);
    return entry;
}

} // namespace

TEST(NewsItem, MissingEntryGivesNoRowAndTheViewsShowTheEntry)
{
    EXPECT_EQ(FWNewsItem::newsItemWithVMNewsItem(nullptr), nullptr);
    EXPECT_TRUE(logContains(QStringLiteral("newsItem = nil")));

    struct Case
    {
        QVariant headline;
        QVariant imageHeight; // none: the layout's own height stays
        QString shownHeadline;
        std::optional<int> detailHeight;
    };
    // The height may come as a number or as text: 120 and "80" both have to set the detail view's
    // height. The last entry has neither headline nor height, so it shows an empty text and keeps
    // the layout's height.
    const Case cases[] = {
        {QStringLiteral("Glow 3 is out"), 120, QStringLiteral("Glow 3 is out"), 120},
        {QStringLiteral("Spring sale"), QStringLiteral("80"), QStringLiteral("Spring sale"), 80},
        {QVariant(), QVariant(), QStringLiteral(""), std::nullopt},
    };
    std::optional<int> layoutHeight;
    for (const Case& c : cases) {
        std::shared_ptr<VMNewsItem> entry = newsEntry(c.headline);
        // This setProperty takes the value first and the name second, the reverse of QObject's.
        // The height is set before the row is made from the entry.
        if (c.imageHeight.isValid())
            entry->setProperty(c.imageHeight, QStringLiteral("imageHeight"));
        std::shared_ptr<FWNewsItem> row = FWNewsItem::newsItemWithVMNewsItem(entry);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->headlineView(), nullptr) << "views are made on the first call of view";
        QWidget* view = row->view();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view, row->headlineView());
        // A second call must hand out the same widget, not build another one.
        EXPECT_EQ(row->view(), view);
        EXPECT_EQ(row->headlineTextField()->text(), c.shownHeadline);
        EXPECT_EQ(row->headlineTextField()->accessibleName(), c.shownHeadline);
        EXPECT_EQ(row->newsInfoView()->accessibleName(), QStringLiteral("News picture"));
        EXPECT_EQ(row->headlineView()->delegate(), row.get());
        EXPECT_EQ(row->newsInfoView()->delegate(), row.get());

        // The detail view hangs below the headline as a single child row, which points back to its
        // parent row and returns the parent's detail view as its own view.
        const FWUINodeList children = row->childItems();
        ASSERT_EQ(children.size(), 1);
        EXPECT_EQ(children.first(), row->moreInfoItem());
        EXPECT_EQ(row->moreInfoItem()->newsItem(), row.get());
        EXPECT_EQ(children.first()->view(), row->moreInfoView());
        ASSERT_NE(row->moreInfoView(), nullptr);
        EXPECT_TRUE(row->moreInfoView()->isAncestorOf(row->newsInfoView()));
        if (c.detailHeight) {
            EXPECT_EQ(row->moreInfoView()->height(), *c.detailHeight);
            EXPECT_NE(row->moreInfoView()->height(), layoutHeight.value_or(-1));
        } else {
            layoutHeight = row->moreInfoView()->height();
            EXPECT_GT(*layoutHeight, 0);
        }
        EXPECT_EQ(row->moreInfoView()->width(), 540) << "the height changes, not the width";

        // The row protocol: the headline expands, collapses and selects; its detail row does none of it.
        EXPECT_TRUE(row->shouldCollapse());
        EXPECT_TRUE(row->shouldSelect());
        // For an entry with a picture address this call also starts the download. The entries here
        // have none, so only the answer matters.
        EXPECT_TRUE(row->shouldExpand());
        EXPECT_FALSE(children.first()->shouldExpand());
        EXPECT_FALSE(children.first()->shouldCollapse());
        EXPECT_FALSE(children.first()->shouldSelect());
        EXPECT_TRUE(children.first()->childItems().isEmpty());
    }
}

TEST(NewsItem, PictureIsDownloadedOnEachExpansionUntilItArrivesAndDrawnAtItsSize)
{
    ItemsSandbox sandbox;
    sandbox.serve(QStringLiteral("/news.png"), redPicturePng(10, 6));
    std::shared_ptr<FWNewsItem> row = FWNewsItem::newsItemWithVMNewsItem(
        newsEntry(QStringLiteral("New"), sandbox.urlString(QStringLiteral("/news.png"))));
    // The picture will be shown in a view that is made by this call.
    row->view();
    // Two expansions before the picture has arrived: two downloads.
    EXPECT_TRUE(row->shouldExpand());
    EXPECT_TRUE(row->shouldExpand());
    ASSERT_TRUE(waitUntil([&] { return !row->newsInfoView()->image().isNull(); }));
    // The picture may come from the first reply while the second request is still on its way, so
    // the count is awaited separately. Otherwise a late second request could be mistaken for one
    // made by the third expansion.
    ASSERT_TRUE(waitUntil([&] { return sandbox.requestCount(QStringLiteral("/news.png")) == 2; }));
    // With the picture there, expanding starts nothing.
    EXPECT_TRUE(row->shouldExpand());
    // An unwanted request needs time to reach the sandbox; a count taken at once would still be 2
    // and prove nothing.
    expectNothingFor(300);
    EXPECT_EQ(sandbox.requestCount(QStringLiteral("/news.png")), 2);

    // Natural size from the top-left corner: nothing scaled to the view, nothing drawn beyond the picture.
    FWNewsInfoView* info = row->newsInfoView();
    // Larger than the 10 x 6 picture, so that scaling or drawing past its edge would show.
    info->resize(40, 20);
    QImage canvas(info->size(), QImage::Format_ARGB32);
    canvas.fill(Qt::blue);
    // DrawChildren alone leaves out the window background, so the canvas stays blue wherever the
    // view paints nothing.
    info->render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::red));
    // The picture covers columns 0 to 9 and rows 0 to 5. This is its last pixel, and (10, 0) and
    // (0, 6) are the first ones outside it.
    EXPECT_EQ(canvas.pixelColor(9, 5), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(10, 0), QColor(Qt::blue));
    EXPECT_EQ(canvas.pixelColor(0, 6), QColor(Qt::blue));
    EXPECT_EQ(canvas.pixelColor(39, 19), QColor(Qt::blue));
}

TEST(NewsItem, DataThatIsNoPictureIsIgnoredAndTheNextExpansionAsksAgain)
{
    ItemsSandbox sandbox;
    sandbox.serve(QStringLiteral("/broken.png"), QByteArrayLiteral("not a picture"));
    // Two different failures: the other path answers normally with bytes that cannot be decoded,
    // while this one answers with an error status.
    sandbox.serve(QStringLiteral("/missing.png"), QByteArrayLiteral("gone"), 404);
    for (const QString& path : {QStringLiteral("/broken.png"), QStringLiteral("/missing.png")}) {
        std::shared_ptr<FWNewsItem> row =
            FWNewsItem::newsItemWithVMNewsItem(newsEntry(QStringLiteral("New"), sandbox.urlString(path)));
        row->view();
        row->shouldExpand();
        ASSERT_TRUE(waitUntil([&] { return sandbox.requestCount(path) == 1; }));
        // The image is also null before the reply has been handled, so the reply gets time to
        // arrive before the check means anything.
        expectNothingFor(200);
        EXPECT_TRUE(row->newsInfoView()->image().isNull()) << path.toStdString();
        // With no picture stored, expanding asks again and the count goes from 1 to 2.
        row->shouldExpand();
        EXPECT_TRUE(waitUntil([&] { return sandbox.requestCount(path) == 2; })) << path.toStdString();
    }
    // No address, no download; the row still expands.
    std::shared_ptr<FWNewsItem> plain =
        FWNewsItem::newsItemWithVMNewsItem(newsEntry(QStringLiteral("Plain")));
    plain->view();
    EXPECT_TRUE(plain->newsImageURL().isEmpty());
    EXPECT_TRUE(plain->shouldExpand());
}

TEST(NewsItem, OverLargePictureIsRefusedAndSvgIsDrawnAtThePictureViewsSize)
{
    ItemsSandbox sandbox;
    // Both 5600 x 5600: small to download, 120 MiB if decoded at that size.
    sandbox.serve(QStringLiteral("/big.png"), redPicturePng(5600, 5600));
    sandbox.serve(QStringLiteral("/big.svg"),
                  QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' "
                                    "width='5600' height='5600'><rect width='5600' "
                                    "height='5600' fill='red'/></svg>"));
    std::shared_ptr<FWNewsItem> png = FWNewsItem::newsItemWithVMNewsItem(
        newsEntry(QStringLiteral("Big"), sandbox.urlString(QStringLiteral("/big.png"))));
    std::shared_ptr<FWNewsItem> svg = FWNewsItem::newsItemWithVMNewsItem(
        newsEntry(QStringLiteral("Drawn"), sandbox.urlString(QStringLiteral("/big.svg"))));
    // Both downloads are started before either is awaited, so they may finish in any order.
    for (const auto& row : {png, svg}) {
        row->view();
        row->shouldExpand();
    }
    // The message names the picture's address and its size: 5600 is above the limit of 4096 on
    // each side.
    const QString refusal =
        QStringLiteral("Picture %1 not shown: it is 5600 x 5600 pixels, larger than 4096 x 4096")
            .arg(sandbox.urlString(QStringLiteral("/big.png")));
    // Waits for both outcomes, the refusal in the log and the drawn SVG. The PNG's null image
    // could not serve as a signal, because it is null from the start.
    ASSERT_TRUE(
        waitUntil([&] { return logContains(refusal) && !svg->newsInfoView()->image().isNull(); }, 30000));
    EXPECT_TRUE(png->newsInfoView()->image().isNull());

    // The picture view as the detail view's layout places it, not the size the document declares.
    FWNewsInfoView* info = svg->newsInfoView();
    EXPECT_EQ(info->size(), svg->moreInfoView()->layout()->contentsRect().size());
    const QImage picture = info->image();
    // The picture is drawn in device pixels: at a ratio of 2, a view 500 wide needs a picture 1000
    // pixels wide. The image carries the same ratio, so it still fills the view exactly.
    EXPECT_EQ(picture.size(), info->size() * picture.devicePixelRatio());
    EXPECT_EQ(picture.devicePixelRatio(), info->devicePixelRatioF());
    // The red rectangle fills the whole document, so the middle is red once the drawing is scaled
    // down to the view.
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::red));
}

TEST(NewsItem, DoubleClickOnTheHeadlineAsksForExpansionWithTheRow)
{
    std::shared_ptr<FWNewsItem> row = FWNewsItem::newsItemWithVMNewsItem(newsEntry(QStringLiteral("New")));
    QWidget* header = row->view();
    // Serves only as the key under which the observer is registered and later removed.
    QObject owner;
    QList<std::shared_ptr<FWNewsItem>> posted;
    platform::NotificationCenter::defaultCenter().addObserver(
        &owner, QStringLiteral("expandFWNewsItem"), [&](const platform::Notification& note) {
            // The pointer form of any_cast gives null for another type and does not throw. A
            // notification carrying the wrong object is then recorded as null and fails the
            // comparison with the row.
            const auto* object = std::any_cast<std::shared_ptr<FWNewsItem>>(&note.object);
            posted.append(object ? *object : nullptr);
        });
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(posted.isEmpty()) << "a single click only selects";
    QTest::mouseDClick(header, Qt::RightButton, {}, QPoint(20, 10));
    EXPECT_TRUE(posted.isEmpty()) << "the right button does not expand";
    QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first(), row);
    // Each double click posts again; the row does not hold back after the first.
    QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(posted.size(), 2);
    // The observer writes to a local list, so it must be gone before the test ends.
    platform::NotificationCenter::defaultCenter().removeObserver(&owner);
}

TEST(NewsItem, ReleaseOnThePictureOpensOnlyAWebPage)
{
    struct Case
    {
        QString moreInfoURL;
        bool opens;
    };
    // Only http and https addresses may open. A file address, text that is no address and a
    // missing address must all leave the list empty.
    const Case cases[] = {
        {QStringLiteral("https://www.tandrel.example/news/glow"), true},
        {QStringLiteral("http://www.tandrel.example/news"), true},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("not a url at all"), false},
        {QString(), false},
    };
    QList<QUrl> opened;
    // Records each address in a local list. The handler set at the end replaces this one before
    // the list is destroyed.
    platform::Workspace::setTestOpenHandler([&](const QUrl& url) { opened.append(url); });
    for (const Case& c : cases) {
        opened.clear();
        std::shared_ptr<FWNewsItem> row =
            FWNewsItem::newsItemWithVMNewsItem(newsEntry(QStringLiteral("New"), QString(), c.moreInfoURL));
        row->view();
        FWNewsInfoView* info = row->newsInfoView();
        // The view gets a fixed size here, so that the points used below, (5, 5) and (8, 8), lie
        // inside it.
        info->resize(100, 50);
        QTest::mousePress(info, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(info, QPoint(8, 8));
        EXPECT_TRUE(opened.isEmpty()) << "pressing and dragging open nothing";
        QTest::mouseRelease(info, Qt::LeftButton, {}, QPoint(8, 8));
        // Comparing the whole list shows that one release opens exactly one page, with the entry's
        // address unchanged.
        EXPECT_EQ(opened, c.opens ? QList<QUrl>{QUrl(c.moreInfoURL)} : QList<QUrl>{})
            << c.moreInfoURL.toStdString();
    }
    platform::Workspace::setTestOpenHandler([](const QUrl&) {});
}

// Caught by the sanitizer builds: a picture that arrives after its row has gone must reach nothing.
TEST(NewsItem, PictureArrivingAfterTheRowHasGoneReachesNothing)
{
    ItemsSandbox sandbox;
    sandbox.serve(QStringLiteral("/late.png"), redPicturePng(4, 4), 200, 2, 200);
    {
        // The row lives only in this block, so the test gives up its reference right after the
        // download was started.
        std::shared_ptr<FWNewsItem> row = FWNewsItem::newsItemWithVMNewsItem(
            newsEntry(QStringLiteral("New"), sandbox.urlString(QStringLiteral("/late.png"))));
        row->view();
        row->shouldExpand();
    }
    ASSERT_TRUE(waitUntil([&] { return sandbox.requestCount(QStringLiteral("/late.png")) == 1; }));
    // There is no result to compare. The wait lets the reply arrive, so that any access to the
    // destroyed row happens while the test is still running.
    expectNothingFor(600);
}
