#include "tests/common/TestEnvironment.h"
#include "widgets/UiLoader.h"
#include "window/FWInstallManager.h"
#include "window/FWInstallManagerDelegate.h"

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable failures for sizes and points.
static void PrintTo(const QSize& size, std::ostream* os)
{
    *os << size.width() << "x" << size.height();
}
static void PrintTo(const QPoint& point, std::ostream* os)
{
    *os << "(" << point.x() << ", " << point.y() << ")";
}

namespace {

class QuitRecorder : public QObject, public FWInstallManagerDelegate
{
public:
    int quits = 0;
    void openAbout() override {}
    void openPreferences() override {}
    void quitApplication() override { ++quits; }
    void configDataLoaded(FWInstallManager*) override {}
};

// The size the interface resource gives the manager's layout.
QSize layoutSizeFromResource()
{
    std::unique_ptr<QWidget> root(widgets::UiLoader::load(QStringLiteral("FWInstallManager")));
    return root ? root->size() : QSize();
}

void expectFrame(FWInstallManager* m, bool attached, const QSize& size)
{
    QWidget* w = m->window();
    ASSERT_NE(w, nullptr);
    for (const Qt::WindowFlags flags : {w->windowFlags(), w->windowHandle()->flags()}) {
        EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowFullscreenButtonHint);
        EXPECT_EQ(bool(flags & Qt::FramelessWindowHint), attached);
        if (!attached) {
            EXPECT_TRUE(flags & Qt::WindowTitleHint);
            EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        }
    }
    EXPECT_EQ(w->minimumSize(), size);
    EXPECT_EQ(w->maximumSize(), size);
    EXPECT_EQ(w->windowHandle()->minimumSize(), size);
    EXPECT_EQ(w->windowHandle()->maximumSize(), size);
    EXPECT_EQ(w->size(), size);
    EXPECT_TRUE(w->isVisible());
}

void sendMouse(QWidget* view, QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, view->mapFromGlobal(global), global,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

} // namespace

TEST(ManagerWindow, FixedSizeFloatingAndNoMinimiseOrMaximiseInBothModes)
{
    const QSize size = layoutSizeFromResource();
    ASSERT_TRUE(size.isValid());
    FWInstallManager* m = FWInstallManager::sharedInstallManager();
    ASSERT_NE(m->containerView(), nullptr);
    // The content fits the fixed size: nothing is squeezed below its own minimum.
    ASSERT_NE(m->containerView()->layout(), nullptr);
    EXPECT_LE(m->containerView()->layout()->minimumSize().width(), size.width());
    EXPECT_LE(m->containerView()->layout()->minimumSize().height(), size.height());

    m->setAttachedToStatusItem(false);
    m->show();
    for (const bool attached : {false, true, false, true}) {
        SCOPED_TRACE(attached ? "attached" : "detached");
        m->setAttachedToStatusItem(attached);
        expectFrame(m, attached, size);
    }
    m->hide();
}

TEST(ManagerWindow, CloseRequestOfTheDetachedWindowEndsTheApplication)
{
    FWInstallManager* m = FWInstallManager::sharedInstallManager();
    QuitRecorder delegate;
    m->setDelegate(&delegate);
    m->setAttachedToStatusItem(false);
    m->show();
    ASSERT_NE(m->window()->windowHandle(), nullptr);
    m->window()->windowHandle()->close(); // as the title bar's close button asks
    EXPECT_EQ(delegate.quits, 1);
    m->setDelegate(nullptr);
    m->hide();
}

// Offscreen, the platform offers no window-manager move, so a drag moves the window by hand; it is a
// user move and detaches the window, while placing it by showAtPosition does not.
TEST(ManagerWindow, BackgroundDragMovesAndDetachesTheWindow)
{
    FWInstallManager* m = FWInstallManager::sharedInstallManager();
    m->setAttachedToStatusItem(true);
    // Read a minute ago: the showing refreshes nothing, and the refresh of an earlier showing has ended, so
    // that no busy overlay covers the background.
    ASSERT_TRUE(fwtest::waitUntil([&] { return m->currentProgressView() == nullptr; }, 20000));
    const QDateTime read = m->lastUpdateDate();
    m->setLastUpdateDate(QDateTime::currentDateTimeUtc().addSecs(-60));
    m->showAtPosition(QPoint(400, 120));
    m->setLastUpdateDate(read);
    ASSERT_TRUE(m->attachedToStatusItem());
    QWidget* view = m->containerView();
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(m->window()->windowHandle()->startSystemMove());

    const QPoint background(3, view->height() / 2);
    ASSERT_EQ(view->childAt(background), nullptr);
    const QPoint press = view->mapToGlobal(background);
    sendMouse(view, QEvent::MouseButtonPress, press, Qt::LeftButton);
    EXPECT_EQ(view->mapToGlobal(background), press); // a press alone does not move
    EXPECT_TRUE(m->attachedToStatusItem());

    // The grabbed point follows the pointer, before and after the first move gave the window a title bar.
    for (const QPoint delta : {QPoint(40, 25), QPoint(70, 45), QPoint(-30, 10)}) {
        sendMouse(view, QEvent::MouseMove, press + delta, Qt::LeftButton);
        EXPECT_EQ(view->mapToGlobal(background), press + delta);
        EXPECT_FALSE(m->attachedToStatusItem());
        EXPECT_FALSE(m->window()->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(m->isVisible());
    }
    sendMouse(view, QEvent::MouseButtonRelease, press + QPoint(-30, 10), Qt::NoButton);

    // After the release the pointer no longer drags the window.
    sendMouse(view, QEvent::MouseMove, press + QPoint(120, 90), Qt::NoButton);
    EXPECT_EQ(view->mapToGlobal(background), press + QPoint(-30, 10));
    m->hide();
}

// An attached window hides when the application is deactivated by a click elsewhere; a window manager's
// move deactivates it too, but while the button pressed on our background is still down.
TEST(ManagerWindow, DeactivationDuringABackgroundDragDoesNotHideTheAttachedWindow)
{
    FWInstallManager* m = FWInstallManager::sharedInstallManager();
    m->setAttachedToStatusItem(true);
    m->showAtPosition(QPoint(400, 120));
    QWidget* view = m->containerView();
    ASSERT_NE(view, nullptr);
    QWindow* handle = m->window()->windowHandle();
    const QPoint background = view->mapTo(m->window(), QPoint(3, view->height() / 2));

    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, background);
    ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::LeftButton);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    fwtest::expectNothingFor(50);
    EXPECT_TRUE(m->isVisible());
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, background);
    ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
    EXPECT_TRUE(m->attachedToStatusItem()); // a click without a move is no user move

    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(fwtest::waitUntil([m] { return !m->isVisible(); }, 2000));
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
}
